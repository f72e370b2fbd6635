// The tool against a hostile user's command lines and environments: option
// values that are not taken, limits, what lands on disk and when (traced
// with strace), standard input named as such, and the refusals the decoders
// make reaching the exit status and a message in one language.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bmp_builder.h"
#include "tool_run.h"

namespace bmp565::testing {
namespace {

namespace fs = std::filesystem;

fs::path picture() {
  static const fs::path path =
      writeTempFile("picture.bmp", makeBmp({.width = 5, .height = 3, .pixel = [](int x, int y) { return noisePixel(x, y); }}));
  return path;
}

fs::path formatsFixture(const std::string& name) { return fs::path(BMP565_FORMATS_DIR) / name; }

bool printable(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n') return false;
  return true;
}

// An option that takes no value, given one, is named; no raw byte leaks.
TEST(CliHostile, OptionValuesNotTaken) {
  for (const std::string option : {"--swap-bytes", "--named", "--help", "--version", "--auto-orient"}) {
    SCOPED_TRACE(option);
    const ToolRun run = runTool(option + "=1 " + quoted(picture().string()));
    EXPECT_EQ(run.status, 64);
    EXPECT_NE(run.err.find("option " + option + " takes no value"), std::string::npos) << run.err;
    EXPECT_TRUE(printable(run.err)) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// Limits of 0 allow nothing, so they are wrong usage, not a tool that
// refuses every picture.
TEST(CliHostile, ZeroLimitsAreRefused) {
  for (const std::string option : {"--max-pixels", "--max-memory"}) {
    SCOPED_TRACE(option);
    const ToolRun run = runTool(option + " 0 " + quoted(picture().string()));
    EXPECT_EQ(run.status, 64);
    EXPECT_NE(run.err.find(option + ": '0' is not a whole number above 0"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// -o /dev/stdout under ">>" appends, as the shell asked.
TEST(CliHostile, DevStdoutKeepsAnAppendingRedirection) {
  const fs::path log = testTempDir() / "log.txt";
  std::ofstream(log) << "first line\n";
  const std::string command = quoted(BMP565_TOOL) + " -o /dev/stdout " + quoted(picture().string()) + " >> " +
                              quoted(log.string());
  ASSERT_EQ(std::system(command.c_str()), 0);
  const ToolRun alone = runTool(quoted(picture().string()));
  EXPECT_EQ(readTextFile(log), "first line\n" + alone.out);
}

// What strace shows of the calls that put out.h in place: the arguments
// of the first renameat, renameat2 or linkat on the line, up to the last
// "out.h"; nothing for any other call.
std::optional<std::string_view> placingArguments(std::string_view call) {
  std::size_t first = std::string_view::npos, open = 0;
  for (const std::string_view name : {"renameat(", "renameat2(", "linkat("}) {
    const std::size_t found = call.find(name);
    if (found < first) {
      first = found;
      open = found + name.size();
    }
  }
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t target = call.rfind("\"out.h\"");
  if (target == std::string_view::npos || target < open) return std::nullopt;
  return call.substr(open, target - open);
}

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number before the last argument, in arguments ending ", D, ": the
// folder's descriptor (empty if they do not end so).
std::string lastFolderArgument(std::string_view args) {
  if (!args.ends_with(", ")) return {};
  args.remove_suffix(2);
  const std::size_t comma = args.rfind(", ");
  if (comma == std::string_view::npos || !allDigits(args.substr(comma + 2))) return {};
  return std::string(args.substr(comma + 2));
}

// The descriptor of the first fsync(D) on the line, if any.
std::string fsyncedFd(std::string_view call) {
  for (std::size_t at = call.find("fsync("); at != std::string_view::npos; at = call.find("fsync(", at + 1)) {
    const std::string_view rest = call.substr(at + 6);
    const std::size_t close = rest.find(')');
    if (close != std::string_view::npos && allDigits(rest.substr(0, close))) return std::string(rest.substr(0, close));
  }
  return {};
}

// The output file's data reaches the disk before its name does, and its
// name before the tool says it is done: fsync of the file, the link or
// rename into place, then fsync of its folder.
TEST(CliHostile, OutputAndFolderAreSynced) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  const fs::path dir = testTempDir() / "synced";
  fs::create_directories(dir);
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "over an existing file" : "a new file");
    const fs::path out = dir / "out.h";
    fs::remove(out);
    if (exists) std::ofstream(out) << "old\n";
    const fs::path trace = dir / "trace.txt";
    // LeakSanitizer cannot run under ptrace: off for the traced run.
    const std::string command = "ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 strace -f -qq -e "
                                "trace=fsync,fdatasync,renameat,renameat2,rename,linkat -o " +
                                quoted(trace.string()) + " " + quoted(BMP565_TOOL) + " -o " + quoted(out.string()) +
                                " " + quoted(picture().string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(trace);
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    // The call that gives out.h its content, and the folder it names.
    std::ptrdiff_t at = -1;
    std::string folderFd;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const std::optional<std::string_view> args = placingArguments(calls[i]);
      if (!args) continue;
      at = static_cast<std::ptrdiff_t>(i);
      // renameat(D, "tmp", D, "out.h") / linkat(X, "...", D, "out.h", ...)
      if (const std::string fd = lastFolderArgument(*args); !fd.empty()) folderFd = fd;
    }
    ASSERT_GE(at, 0) << "out.h was never put in place";
    ASSERT_FALSE(folderFd.empty()) << calls[static_cast<std::size_t>(at)];
    bool fileSynced = false, folderSynced = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const std::string synced = fsyncedFd(calls[i]);
      if (synced.empty() || calls[i].find("= 0") == std::string::npos) continue;
      if (static_cast<std::ptrdiff_t>(i) < at && synced != folderFd) fileSynced = true;
      if (static_cast<std::ptrdiff_t>(i) > at && synced == folderFd) folderSynced = true;
    }
    EXPECT_TRUE(fileSynced) << "no fsync of the file before it was put in place";
    EXPECT_TRUE(folderSynced) << "no fsync of the folder after";
    EXPECT_EQ(readTextFile(out), runTool(quoted(picture().string())).out);
  }
}

// A Unix socket as -o is written directly, as a pipe is: the text goes to
// whoever listens.
TEST(CliHostile, SocketsAreWrittenDirectly) {
  const fs::path path = testTempDir() / "listen.sock";
  fs::remove(path);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.string().size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  std::string received;
  std::thread reader([&] {
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) return;
    char buffer[4096];
    for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
    ::close(connection);
  });
  const ToolRun run = runTool("-o " + quoted(path.string()) + " " + quoted(picture().string()));
  if (run.status != 0) ::shutdown(listener, SHUT_RDWR);  // ends the accept
  reader.join();
  ::close(listener);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(received, runTool(quoted(picture().string())).out);
}

// A text on standard input is "standard input" in the verdict, as
// everywhere else; never "-".
TEST(CliHostile, StandardInputIsNamed) {
  const fs::path text = testTempDir() / "wrong.txt";
  std::ofstream(text) << "const unsigned short a[] = {0x0001};\n";
  const ToolRun run = runTool("--check - " + quoted(picture().string()), readingFrom(text.string()));
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("standard input: line 1:"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("-: "), std::string::npos) << run.err;
  // The picture from standard input, a matching text: the verdict names it.
  const fs::path right = testTempDir() / "right.txt";
  std::ofstream(right) << runTool(quoted(picture().string())).out;
  const ToolRun match = runTool("--check " + quoted(right.string()) + " -", readingFrom(picture().string()));
  EXPECT_EQ(match.status, 0) << match.err;
  EXPECT_EQ(match.out.rfind("standard input: " + right.string() + ": all 15 values match", 0), 0u) << match.out;
}

// One language a line: English, the window's Russian sentence quoted.
TEST(CliHostile, MessagesInEnglish) {
  const fs::path pal8 = fs::path(BMP565_SUITE_DIR) / "g" / "pal8.bmp";
  const ToolRun run = runTool(quoted(pal8.string()));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "bmp565: " + pal8.string() +
                         ": not a 24-bit picture (8 bits per pixel); the window says \"Изображение должно быть 24-х "
                         "битным\"\n");
  // Russian letters only inside the quotes.
  const std::string outside = run.err.substr(0, run.err.find('"'));
  for (const char c : outside) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << run.err;
}

// The 64-byte OS/2 2.x header reuses compressions 3 and 4 for its
// own methods; the message names the method the header means.
TEST(CliHostile, Os2CompressionsAreNamed) {
  struct Case {
    std::uint32_t headerSize;
    std::uint32_t compression;
    std::uint16_t bits;
    std::string named;
  };
  for (const Case& c : {Case{64, 3, 1, "Huffman 1D"}, Case{64, 4, 24, "RLE24"},
                        Case{40, 3, 16, "BITFIELDS"}, Case{40, 4, 24, "JPEG"}}) {
    SCOPED_TRACE(std::to_string(c.headerSize) + "-byte header, compression " + std::to_string(c.compression));
    const fs::path file = writeTempFile("os2.bmp", makeBmp({.width = 4,
                                                            .height = 2,
                                                            .bitsPerPixel = c.bits,
                                                            .compression = c.compression,
                                                            .infoHeaderSize = c.headerSize,
                                                            .gapBeforePixels = 64}));
    const ToolRun run = runTool(quoted(file.string()));
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(", " + c.named + ")"), std::string::npos) << run.err;
  }
}

// A picture from a pipe whose copy finds no room (here: a file size limit,
// as a full $TMPDIR would) says so, not that the file cannot be read.
TEST(CliHostile, NoRoomForTheSpoolSaysSo) {
  const fs::path big = writeTempFile("big.bmp", makeBmp({.width = 300, .height = 200}));
  const fs::path png = formatsFixture("rgba8.png");
  struct Case {
    fs::path file;
    std::string says;
  };
  for (const Case& c : {Case{big, "standard input: cannot keep the rows from the pipe in a temporary file: File too large"},
                        Case{png, "standard input: cannot keep a copy of the input in a temporary file: File too large"}}) {
    SCOPED_TRACE(c.file.string());
    // With SIGXFSZ ignored a write past the limit fails with EFBIG.
    const ToolRun run = runTool("-", fedBy("trap '' XFSZ; ulimit -f 1; cat " + quoted(c.file.string())));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

// Two outputs that are one file, however they are spelt (./, a link to the
// file or to its folder, a hard link, a link to a file not made yet, -d's
// files through links), are refused before anything is written; so is
// --preview onto standard output by any of its names. Every file stays as
// it was.
TEST(CliHostile, OutputsThatAreOneFileAreRefused) {
  const fs::path dir = testTempDir() / "one-file";
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  fs::create_directories(dir / "out");
  const std::string bmp = quoted(picture().string());
  std::ofstream(dir / "t.h") << "old\n";
  fs::create_symlink("t.h", dir / "link.h");
  fs::create_hard_link(dir / "t.h", dir / "hard.h");
  fs::create_symlink("fresh.h", dir / "dangling.h");
  fs::create_symlink("sub", dir / "alias");
  std::ofstream(dir / "out" / "a.h") << "old a\n";
  fs::create_symlink("a.h", dir / "out" / "b.h");
  fs::create_symlink("c.h", dir / "out" / "d.h");
  const auto copy = writeTempFile("one-file-b.bmp", makeBmp({.width = 2, .height = 2, .pixel = noisePixel}));
  const std::string other = quoted(copy.string());
  const fs::path bDir = dir / "b";
  fs::create_directories(bDir);
  fs::copy_file(picture(), bDir / "a.bmp");
  fs::copy_file(copy, bDir / "b.bmp");
  fs::copy_file(copy, bDir / "c.bmp");
  fs::copy_file(copy, bDir / "d.bmp");
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"--preview ./t.h -o t.h " + bmp, "-o t.h and --preview ./t.h are one file"},
      {"--preview link.h -o t.h " + bmp, "-o t.h and --preview link.h are one file"},
      {"--preview hard.h -o t.h " + bmp, "-o t.h and --preview hard.h are one file"},
      {"--preview ./fresh.h -o fresh.h " + bmp, "-o fresh.h and --preview ./fresh.h are one file"},
      {"--preview dangling.h -o fresh.h " + bmp, "-o fresh.h and --preview dangling.h are one file"},
      {"--preview alias/n.png -o sub/n.png " + bmp, "-o sub/n.png and --preview alias/n.png are one file"},
      {"-d out b/a.bmp b/b.bmp", "-d out/a.h and -d out/b.h are one file"},
      {"-d out b/c.bmp b/d.bmp", "-d out/c.h and -d out/d.h are one file"},
      {"--preview /dev/stdout " + bmp, "--preview /dev/stdout is standard output"},
      {"--preview /proc/self/fd/1 -o t.h " + bmp, "--preview /proc/self/fd/1 is standard output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun run = runTool(c.args, runningIn(dir));
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("bmp565: " + c.says), std::string::npos) << run.err;
    EXPECT_EQ(readTextFile(dir / "t.h"), "old\n");
    EXPECT_EQ(readTextFile(dir / "out" / "a.h"), "old a\n");
    EXPECT_FALSE(fs::exists(dir / "fresh.h"));
    EXPECT_FALSE(fs::exists(dir / "sub" / "n.png"));
    EXPECT_FALSE(fs::exists(dir / "out" / "c.h"));
  }
  // Standard output a file that --preview names (appended to, as >> asks),
  // or a pipe: refused, the file as it was.
  for (const std::string name : {"t.h", "./link.h", "/dev/stdout"}) {
    SCOPED_TRACE(name);
    const std::string command = "cd " + quoted(dir.string()) + " && " + quoted(BMP565_TOOL) + " --preview " + name +
                                " " + bmp + " >>t.h 2>/dev/null";
    std::ofstream(dir / "t.h") << "old\n";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 64);
    EXPECT_EQ(readTextFile(dir / "t.h"), "old\n");
  }
  const std::string piped = quoted(BMP565_TOOL) + " --preview /dev/stdout " + bmp + " 2>/dev/null | cat >/dev/null; exit ${PIPESTATUS[0]}";
  EXPECT_EQ(WEXITSTATUS(std::system(("bash -c " + quoted(piped)).c_str())), 64);
  // Outputs that are two files still go through.
  const ToolRun apart = runTool("--preview t.png -o t.h " + bmp, runningIn(dir));
  EXPECT_EQ(apart.status, 0) << apart.err;
  EXPECT_EQ(readTextFile(dir / "t.h"), runTool(bmp).out);
}

}  // namespace
}  // namespace bmp565::testing
