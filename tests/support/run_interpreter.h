#pragma once

#include <string>

namespace talmero::testing {

struct InterpreterResult {
  int exitStatus = -1;
  std::string out;      // standard output
  std::string err;      // standard error
  std::string channel;  // what it wrote on descriptor 3, where it had a file there
};

// What the interpreter finds on descriptor 3: nothing, as where no run started it; a file whose
// bytes come back in InterpreterResult::channel; /dev/null open for reading, where every write
// fails.
enum class Channel { kClosed, kFile, kUnwritable };

// Runs the bundled interpreter as "talmero-command /C <line>" in `directory`, with `channel`.
InterpreterResult RunInterpreter(const std::string& line, const std::string& directory,
                                 Channel channel = Channel::kClosed);

// Files that stand for the interpreter's standard output and error when a test runs a
// command line in this process.
class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  int out() const { return out_; }
  int err() const { return err_; }
  std::string Out() const;  // everything written so far
  std::string Err() const;

 private:
  int out_;
  int err_;
};

}  // namespace talmero::testing
