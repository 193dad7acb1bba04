#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/system_calls.h"

namespace talmero {

// The bundled command interpreter's channel of its own to the run that started it: a pipe on
// descriptor 3 of the interpreter, beside its screen output. What goes there is for the run's
// report, never for the screen: each record is a kind word and its fields, every one ended by a
// NUL byte (host names hold any byte but NUL).
//   "unlisted" why path: a name that DIR saw and did not list ("no DOS name", or
//                        "case twin of in/NEWS.SDA"), by its host path;
//   "failed" operation path words: what the host said when a command could not do its work
//                        ("create", "SDAFILE.DOC", "Permission denied").
namespace interpreter_channel {

// The interpreter's end of the channel, as StartProcess gives it one.
inline constexpr int kDescriptor = kChildChannelDescriptor;
inline constexpr std::string_view kUnlisted = "unlisted";
inline constexpr std::string_view kFailed = "failed";

struct Record {
  std::string kind;
  std::vector<std::string> fields;
};

// One record, ready to be written in one piece.
std::string Encode(std::string_view kind, const std::vector<std::string_view>& fields);

// How many fields a kind has; 0 for a kind this run does not know.
size_t FieldsOf(std::string_view kind);

// What the channel held: its records, and what was wrong with the rest, if anything.
struct Records {
  std::vector<Record> records;
  // Empty when every byte was part of a whole record: else "a record cut short" or "a record
  // of an unknown kind", where reading stopped, so that no name is lost quietly.
  std::string_view wrong;
};

// The whole records that `bytes` holds, up to the first that this run does not know or that
// was cut short, which Records::wrong then names.
Records ParseRecords(std::string_view bytes);

}  // namespace interpreter_channel
}  // namespace talmero
