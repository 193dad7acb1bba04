#include "convert/convert_sda.h"

namespace talmero {

void ConvertSdaFile(RunState& state, std::string_view workListLine) {
  const size_t dot = workListLine.find('.');
  if (dot == std::string_view::npos) {
    throw RunError(ErrorNumber::kIllegalFunctionCall, Place::kConvertSdaFile);
  }
  const std::string_view baseName = workListLine.substr(0, dot);
  state.sdaPath = state.settings.newDir.substr(1) + std::string(baseName) + ".SDA";
  state.txtPath = state.settings.outDir.substr(1) + std::string(baseName) + ".TXT";
  state.screen.SayLine("    Working on: " + state.sdaPath);

  TextFiles& files = state.files;
  files.OpenTextFile(file_number::kSda, state.sdaPath, FileMode::kInput);
  files.OpenTextFile(file_number::kTxt, state.txtPath, FileMode::kOutput);
  const std::string first = files.ReadLine(file_number::kSda);
  const std::string second = files.ReadLine(file_number::kSda);
  // The second line, the first, then the rest; written together up to the next read.
  files.CopyRemainingLines(file_number::kSda, file_number::kTxt, {second, first});
}

}  // namespace talmero
