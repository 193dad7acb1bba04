#include "convert/convert_sda.h"

namespace talmero {

void ConvertSdaFile(RunState& state, std::string_view workListLine) {
  const size_t dot = workListLine.find('.');
  if (dot == std::string_view::npos) {
    throw RunError(ErrorNumber::kIllegalFunctionCall, Place::kConvertSdaFile,
                   "sdafile.doc: a work-list line without a \".\": " + std::string(workListLine));
  }
  const std::string_view baseName = workListLine.substr(0, dot);
  // Built in the buffers the entry before left.
  state.sdaPath.assign(state.settings.newDir, 1).append(baseName).append(".SDA");
  state.txtPath.assign(state.settings.outDir, 1).append(baseName).append(".TXT");
  state.workingLine.assign("    Working on: ").append(state.sdaPath);
  state.screen.SayLine(state.workingLine);

  TextFiles& files = state.files;
  files.OpenTextFile(file_number::kSda, state.sdaPath, FileMode::kInput);
  files.OpenTextFile(file_number::kTxt, state.txtPath, FileMode::kOutput);
  try {
    files.ReadLine(file_number::kSda, state.firstLine);
    files.ReadLine(file_number::kSda, state.secondLine);
  } catch (const RunError& error) {
    if (error.number() != ErrorNumber::kInputPastEnd) throw;
    // Not a read that failed but a file too short to convert: a failure of the conversion's
    // own, about the same read, thrown in place of the one the read raised.
    throw RunError(error.number(), ErrorContext(error.place(), error.operation(), error.path()),
                   "Fewer than two lines");
  }
  // The second line, the first, then the rest; written together up to the next read.
  files.CopyRemainingLines(file_number::kSda, file_number::kTxt,
                           {state.secondLine, state.firstLine});
}

}  // namespace talmero
