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
  files.OpenTextFile(kSdaFile, state.sdaPath, FileMode::kInput);
  files.OpenTextFile(kTxtFile, state.txtPath, FileMode::kOutput);
  const std::string first = files.ReadLine(kSdaFile);
  const std::string second = files.ReadLine(kSdaFile);
  // The second line, the first, then the rest; written together up to the next read.
  files.CopyRemainingLines(kSdaFile, kTxtFile, {second, first});
}

}  // namespace talmero
