#include "channel/interpreter_channel.h"

namespace talmero::interpreter_channel {

std::string Encode(std::string_view kind, const std::vector<std::string_view>& fields) {
  std::string record(kind);
  record += '\0';
  for (std::string_view field : fields) {
    record += field;
    record += '\0';
  }
  return record;
}

size_t FieldsOf(std::string_view kind) {
  if (kind == kUnlisted) return 2;
  if (kind == kFailed) return 3;
  return 0;
}

Records ParseRecords(std::string_view bytes) {
  Records parsed;
  const auto nextWord = [&](std::string& word) {
    const size_t end = bytes.find('\0');
    if (end == std::string_view::npos) return false;
    word.assign(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
    return true;
  };
  Record record;
  while (!bytes.empty()) {
    if (!nextWord(record.kind)) {
      parsed.wrong = "a record cut short";
      break;
    }
    const size_t wanted = FieldsOf(record.kind);
    if (wanted == 0) {
      parsed.wrong = "a record of an unknown kind";
      break;
    }
    record.fields.assign(wanted, std::string());
    for (std::string& field : record.fields) {
      if (!nextWord(field)) {
        parsed.wrong = "a record cut short";
        return parsed;
      }
    }
    parsed.records.push_back(std::move(record));
    record = Record();
  }
  return parsed;
}

}  // namespace talmero::interpreter_channel
