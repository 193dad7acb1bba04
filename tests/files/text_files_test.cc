/*
 * Checks TextFiles against real files in a temporary directory: which error number a call raises,
 * and which names and bytes are left on the host afterwards. The fixture makes that directory
 * current, so a bare name such as NEWS.TXT resolves inside it. A test typically prepares files
 * with WriteFile, opens one under a small number, reads or writes by that number, closes it and
 * then looks at the disk directly. The number ties these calls together, so it has to be closed
 * before it can be opened again.
 */
#include "files/text_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "errors/run_error.h"
#include "support/run_error_check.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

namespace talmero {
namespace {

using testing::CurrentDirectory;
using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class TextFilesTest : public ::testing::Test {
 protected:
  // The order of these members matters: the directory must exist before it is made current, and
  // files is built from names and console. Destruction runs the other way round, so files goes
  // first and the directory last.
  TempDir dir;
  CurrentDirectory here{dir.path()};
  NameResolver names;
  testing::TestConsole console;
  TextFiles files{names, console};
};

// Mode 0444 leaves nobody the write permission, which is what the refused Output, Append and
// delete cases depend on.
void MakeReadOnly(const std::string& path) { ::chmod(path.c_str(), 0444); }

TEST_F(TextFilesTest, EachFailureRaisesItsNumber) {
  WriteFile("PLAIN.TXT", "x\r\n");
  WriteFile("LOCKED.TXT", "x\r\n");
  MakeReadOnly("LOCKED.TXT");
  struct Case {
    const char* name;
    // Runs the set-up calls first and the call meant to fail last, all on the table it is handed.
    std::function<void(TextFiles&)> action;
    ErrorNumber expected;
  };
  // The cases share one directory, so what one creates (NEW.TXT, LOG.TXT, EMPTY.TXT) is still
  // there for those after it. A new case must not leave a file that ends in .$$$, or the delete
  // that expects no match would find one. In the NUL case the length 3 is needed: without it the
  // string would stop after the A.
  const std::vector<Case> cases = {
      {"missing file", [](TextFiles& f) { f.OpenTextFile(1, "MISSING.TXT", FileMode::kInput); },
       ErrorNumber::kFileNotFound},
      {"missing directory",
       [](TextFiles& f) { f.OpenTextFile(1, "NODIR\\X.TXT", FileMode::kOutput); },
       ErrorNumber::kPathNotFound},
      {"path through a regular file",
       [](TextFiles& f) { f.OpenTextFile(1, "PLAIN.TXT\\X.TXT", FileMode::kInput); },
       ErrorNumber::kPathNotFound},
      {"number already open",
       [](TextFiles& f) {
         f.OpenTextFile(1, "PLAIN.TXT", FileMode::kInput);
         // Same file, same mode: the number already in use is what has to be refused.
         f.OpenTextFile(1, "PLAIN.TXT", FileMode::kInput);
       },
       ErrorNumber::kFileAlreadyOpen},
      {"reading a file open for Output",
       [](TextFiles& f) {
         f.OpenTextFile(2, "NEW.TXT", FileMode::kOutput);
         f.ReadLine(2);
       },
       ErrorNumber::kBadFileMode},
      {"writing a file open for Input",
       [](TextFiles& f) {
         f.OpenTextFile(1, "PLAIN.TXT", FileMode::kInput);
         f.WriteLine(1, "x");
       },
       ErrorNumber::kBadFileMode},
      {"end test on a number not open", [](TextFiles& f) { f.AtEndOfFile(3); },
       ErrorNumber::kBadFileMode},
      {"end test on Append",
       [](TextFiles& f) {
         // The end test belongs to Input, so a number open for Append gets the same error as a
         // number that is not open.
         f.OpenTextFile(2, "LOG.TXT", FileMode::kAppend);
         f.AtEndOfFile(2);
       },
       ErrorNumber::kBadFileMode},
      {"empty name", [](TextFiles& f) { f.OpenTextFile(1, "", FileMode::kInput); },
       ErrorNumber::kBadFileName},
      {"name holding a NUL",
       [](TextFiles& f) { f.OpenTextFile(1, std::string("A\0B", 3), FileMode::kOutput); },
       ErrorNumber::kBadFileName},
      {"read-only file for Output",
       [](TextFiles& f) { f.OpenTextFile(4, "LOCKED.TXT", FileMode::kOutput); },
       ErrorNumber::kPathFileAccessError},
      {"read-only file for Append",
       [](TextFiles& f) { f.OpenTextFile(2, "LOCKED.TXT", FileMode::kAppend); },
       ErrorNumber::kPathFileAccessError},
      {"deleting a read-only file", [](TextFiles& f) { f.DeleteFiles("LOCKED.TXT"); },
       ErrorNumber::kPathFileAccessError},
      {"a directory opened as a file",
       [](TextFiles& f) { f.OpenTextFile(1, ".", FileMode::kInput); },
       ErrorNumber::kPathFileAccessError},
      {"deleting with no match", [](TextFiles& f) { f.DeleteFiles("*.$$$"); },
       ErrorNumber::kFileNotFound},
      {"deleting a missing file", [](TextFiles& f) { f.DeleteFiles("sdafile.doc"); },
       ErrorNumber::kFileNotFound},
      {"deleting with an empty name", [](TextFiles& f) { f.DeleteFiles(""); },
       ErrorNumber::kIllegalFunctionCall},
      {"deleting in a missing directory", [](TextFiles& f) { f.DeleteFiles("NODIR\\*.*"); },
       ErrorNumber::kPathNotFound},
      {"reading past the end",
       [](TextFiles& f) {
         // Opening for Output and closing at once leaves a file of no bytes, so the very first
         // ReadLine is already past the end.
         f.OpenTextFile(3, "EMPTY.TXT", FileMode::kOutput);
         f.CloseFile(3);
         f.OpenTextFile(3, "EMPTY.TXT", FileMode::kInput);
         f.ReadLine(3);
       },
       ErrorNumber::kInputPastEnd},
      {"a device named as a disk file",
       [](TextFiles& f) { f.OpenTextFile(2, "/dev/full", FileMode::kAppend); },
       ErrorNumber::kPathFileAccessError},
      {"the keyboard written to",
       [](TextFiles& f) { f.OpenTextFile(2, "KYBD:", FileMode::kOutput); },
       ErrorNumber::kBadFileMode},
      {"a name of 1000 characters through missing directories",
       [](TextFiles& f) {
         // Grows by three characters a turn, from 999 to 1002 at the last one. The missing
         // directory has to be reported, whatever the length of the name.
         std::string name;
         while (name.size() < 1000) name += "AB\\";
         f.OpenTextFile(1, name, FileMode::kOutput);
       },
       ErrorNumber::kPathNotFound},
  };
  for (const Case& item : cases) {
    // A new table for each case, since actions leave their numbers open; with a shared one, the
    // next case to use number 1 would raise kFileAlreadyOpen instead of its own error.
    TextFiles fresh(names, console);
    EXPECT_EQ(testing::RaisedBy([&] { item.action(fresh); }), item.expected) << item.name;
  }
  // The refusals must come before anything is cut or removed: the file still has its bytes after
  // Output, Append and delete were tried on it.
  EXPECT_EQ(ReadFile("LOCKED.TXT"), "x\r\n");
}

TEST_F(TextFilesTest, NamesAreUpperCasedForOpeningAndMatchedWithoutCase) {
  WriteFile("lower.sda", "one\r\n");
  files.OpenTextFile(4, "news.txt", FileMode::kOutput);
  files.WriteLine(4, "hello");
  files.CloseFile(4);
  // Exists compares the host name letter by letter, so this pair shows that the file was created
  // in capitals and not as it was typed.
  EXPECT_TRUE(Exists("NEWS.TXT"));
  EXPECT_FALSE(Exists("news.txt"));
  // Here the capitals are asked for and the host has lower.sda: an existing file is found whatever
  // its case.
  files.OpenTextFile(3, "LOWER.SDA", FileMode::kInput);
  EXPECT_EQ(files.ReadLine(3), "one");
}

TEST_F(TextFilesTest, WritesAreOnDiskAtOnceAndNeverEndInControlZ) {
  files.OpenTextFile(4, "OUT.TXT", FileMode::kOutput);
  files.WriteLine(4, "first");
  // WriteLine must not hold bytes back until CloseFile.
  EXPECT_EQ(ReadFile("OUT.TXT"), "first\r\n");  // before closing
  // An empty line is still a line: it adds CR LF and nothing else.
  files.WriteLine(4, "");
  files.CloseFile(4);
  EXPECT_EQ(ReadFile("OUT.TXT"), "first\r\n\r\n");
}

TEST_F(TextFilesTest, OutputCutsAndAppendCreatesOrExtends) {
  WriteFile("OLD.TXT", "old contents\r\n");
  files.OpenTextFile(4, "OLD.TXT", FileMode::kOutput);
  // The open itself cuts the file, before any line is written.
  EXPECT_EQ(ReadFile("OLD.TXT"), "");
  files.CloseFile(4);

  // LOG.TXT does not exist yet, so this open creates it; the second Append below must start behind
  // "one" and not at the beginning.
  files.OpenTextFile(2, "LOG.TXT", FileMode::kAppend);
  files.WriteLine(2, "one");
  files.CloseFile(2);
  files.OpenTextFile(2, "LOG.TXT", FileMode::kAppend);
  files.WriteLine(2, "two");
  files.CloseFile(2);
  EXPECT_EQ(ReadFile("LOG.TXT"), "one\r\ntwo\r\n");
}

TEST_F(TextFilesTest, AppendReplacesAFinalControlZ) {
  // The byte 0x1a is Control-Z, the old end mark of DOS text files. It stands at offset 5, behind
  // "old" and CR LF, and the new line has to start at that offset; otherwise the mark would be
  // left in the middle of the text.
  WriteFile("LOG.TXT", "old\r\n\x1a");
  files.OpenTextFile(2, "LOG.TXT", FileMode::kAppend);
  files.WriteLine(2, "new");
  files.CloseAllFiles();
  EXPECT_EQ(ReadFile("LOG.TXT"), "old\r\nnew\r\n");
  files.OpenTextFile(1, "LOG.TXT", FileMode::kInput);
  EXPECT_EQ(files.ReadLine(1), "old");
  EXPECT_EQ(files.ReadLine(1), "new");
}

TEST_F(TextFilesTest, CloseFileOnAClosedNumberDoesNothing) {
  // Number 2 has not been opened yet; further down it is closed twice in a row. Neither may raise
  // an error.
  files.CloseFile(2);
  files.OpenTextFile(2, "A.TXT", FileMode::kOutput);
  files.CloseFile(2);
  files.CloseFile(2);
  files.OpenTextFile(2, "A.TXT", FileMode::kOutput);  // free again
  EXPECT_TRUE(files.IsOpen(2));
  files.CloseAllFiles();
  EXPECT_FALSE(files.IsOpen(2));
}

TEST_F(TextFilesTest, DeleteFilesTakesWildcardsAndKeepsTheNameAsGiven) {
  WriteFile("A.$$$", "");
  WriteFile("b.$$$", "");
  WriteFile("KEEP.TXT", "");
  // A directory whose name fits the pattern: the delete takes files and must pass over it without
  // an error.
  testing::MakeDirectory("DIR.$$$");
  files.DeleteFiles("*.$$$");
  EXPECT_FALSE(Exists("A.$$$"));
  EXPECT_FALSE(Exists("b.$$$"));
  EXPECT_TRUE(Exists("KEEP.TXT"));
  EXPECT_TRUE(Exists("DIR.$$$"));

  WriteFile("sdafile.doc", "listing");
  files.DeleteFiles("sdafile.doc");
  EXPECT_FALSE(testing::ExistsInAnyCase("sdafile.doc"));
}

TEST_F(TextFilesTest, DeviceNames) {
  // Device names are taken in small letters too, and Append is allowed on this one.
  files.OpenTextFile(2, "null:", FileMode::kAppend);
  files.WriteLine(2, "thrown away");
  files.CloseFile(2);

  files.OpenTextFile(2, "SCRN:", FileMode::kOutput);
  files.WriteLine(2, "on the screen");
  files.CloseFile(2);
  EXPECT_EQ(console.written, "on the screen\r\n");

  // LPT3: stands for /dev/lp2, as the host counts its printers from zero. Where that device exists
  // the open may succeed, so the error is checked only where it does not.
  if (!Exists("/dev/lp2")) {
    EXPECT_EQ(testing::RaisedBy([&] { files.OpenTextFile(2, "LPT3:", FileMode::kOutput); }),
              ErrorNumber::kDeviceIoError);
  }
}

// The scan of the directory still holds regular files where FIFOs now are: the open itself
// must neither wait for the other end nor take what it opened for a file.
TEST_F(TextFilesTest, ANameThatTurnedIntoAFifoIsRefusedWithoutWaiting) {
  for (const char* name : {"ALONE.TXT", "READ.TXT"}) WriteFile(name, "x\r\n");
  files.OpenTextFile(1, "ALONE.TXT", FileMode::kInput);  // the scan
  files.CloseFile(1);
  for (const char* name : {"ALONE.TXT", "READ.TXT"}) {
    ::unlink(name);
    ASSERT_EQ(::mkfifo(name, 0644), 0);
  }
  const int reader = ::open("READ.TXT", O_RDONLY | O_NONBLOCK);  // a writer would not wait
  ASSERT_GE(reader, 0);
  // The two FIFOs fail in different ways. With no reader, a plain open of ALONE.TXT for writing
  // would block for good. READ.TXT has a reader, so an open for writing succeeds, and only a look
  // at what was opened can tell that it is no regular file.
  for (const char* name : {"ALONE.TXT", "READ.TXT"}) {
    for (FileMode mode : {FileMode::kOutput, FileMode::kAppend, FileMode::kInput}) {
      EXPECT_EQ(testing::RaisedBy([&] { files.OpenTextFile(2, name, mode); }),
                ErrorNumber::kPathFileAccessError)
          << name << " mode " << static_cast<int>(mode);
      // A refused open must leave the number free; the next turn uses it again.
      EXPECT_FALSE(files.IsOpen(2));
    }
  }
  char byte;
  // Zero means that the FIFO is empty and that no writer has it open. A descriptor left open for
  // writing by a refused call would give -1 here, as the reader does not block.
  EXPECT_EQ(::read(reader, &byte, 1), 0);  // nothing was written to it
  ::close(reader);
}

TEST_F(TextFilesTest, TheFileOpenForInputIsNeverOpenedForOutput) {
  WriteFile("NEWS.SDA", "kept\r\n");
  // Both links lead to the bytes of NEWS.SDA, so cutting either one in place would empty the file
  // being read.
  ASSERT_EQ(::link("NEWS.SDA", "HARD.TXT"), 0);
  ASSERT_EQ(::symlink("NEWS.SDA", "SOFT.TXT"), 0);
  files.OpenTextFile(3, "NEWS.SDA", FileMode::kInput);
  // Both spellings lead to the one host file that number 3 is reading.
  for (const char* name : {"NEWS.SDA", "news.sda"}) {
    EXPECT_EQ(testing::RaisedBy([&] { files.OpenTextFile(4, name, FileMode::kOutput); }),
              ErrorNumber::kPathFileAccessError)
        << name;
  }
  // Its other names are links: each is replaced by a file of its own, the input left whole.
  for (const char* name : {"HARD.TXT", "SOFT.TXT"}) {
    files.OpenTextFile(4, name, FileMode::kOutput);
    files.WriteLine(4, name);
    files.CloseFile(4);
    EXPECT_EQ(ReadFile(name), std::string(name) + "\r\n");
  }
  // Read only now, after the links were written, to show that the open input did not change
  // underneath.
  EXPECT_EQ(files.ReadLine(3), "kept");
  files.CloseFile(3);
  EXPECT_EQ(ReadFile("NEWS.SDA"), "kept\r\n");
  files.OpenTextFile(4, "NEWS.SDA", FileMode::kOutput);  // no longer read: it may be cut
  files.CloseFile(4);
  EXPECT_EQ(ReadFile("NEWS.SDA"), "");
}

TEST_F(TextFilesTest, OutputAndDeleteFilesTakeEveryCaseTwinOfTheName) {
  WriteFile("NEWS.TXT", "upper\r\n");
  WriteFile("news.txt", "lower\r\n");
  WriteFile("News.Txt", "mixed\r\n");
  // Output must leave one file for the DOS name: NEWS.TXT is written and the other two spellings
  // are removed.
  files.OpenTextFile(4, "news.txt", FileMode::kOutput);
  files.WriteLine(4, "new");
  files.CloseFile(4);
  EXPECT_EQ(ReadFile("NEWS.TXT"), "new\r\n");
  EXPECT_FALSE(Exists("news.txt"));
  EXPECT_FALSE(Exists("News.Txt"));

  WriteFile("SDAFILE.DOC", "fresh\r\n");
  // This open makes the resolver scan the directory, so the delete below has to find twins that
  // the earlier scan did not hold.
  files.OpenTextFile(1, "SDAFILE.DOC", FileMode::kInput);  // scanned before the twins came
  files.CloseFile(1);
  WriteFile("sdafile.doc", "stale\r\n");
  WriteFile("SdaFile.Doc", "stale\r\n");
  files.DeleteFiles("sdafile.doc");
  EXPECT_FALSE(testing::ExistsInAnyCase("sdafile.doc"));

  // A read-only twin keeps every name as it is; Append writes the one name and leaves twins.
  WriteFile("LIST.DOC", "one\r\n");
  WriteFile("list.doc", "two\r\n");
  MakeReadOnly("list.doc");
  EXPECT_EQ(testing::RaisedBy([&] { files.DeleteFiles("list.doc"); }),
            ErrorNumber::kPathFileAccessError);
  // The check for read-only twins has to come before the first change, or LIST.DOC would be cut or
  // gone by the time list.doc is refused.
  EXPECT_EQ(testing::RaisedBy([&] { files.OpenTextFile(4, "LIST.DOC", FileMode::kOutput); }),
            ErrorNumber::kPathFileAccessError);
  EXPECT_EQ(ReadFile("LIST.DOC"), "one\r\n");
  // The name is put in capitals before the look-up, so the line goes to LIST.DOC although a file
  // spelled exactly list.doc exists and is read-only.
  files.OpenTextFile(2, "list.doc", FileMode::kAppend);
  files.WriteLine(2, "three");
  files.CloseFile(2);
  EXPECT_EQ(ReadFile("LIST.DOC"), "one\r\nthree\r\n");
  EXPECT_EQ(ReadFile("list.doc"), "two\r\n");
}

}  // namespace
}  // namespace talmero
