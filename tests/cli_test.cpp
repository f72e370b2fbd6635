// The bmp565 tool as a build script runs it: output, messages, exit statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>
#include <vector>

#include "bmp_builder.h"
#include "tool_run.h"

namespace bmp565::testing {
namespace {

namespace fs = std::filesystem;

// Joins a name to BMP565_SUITE_DIR as given, so names such as "g/rgb24.bmp" keep their one-letter
// subfolder.
fs::path suiteFile(const char* name) { return fs::path(BMP565_SUITE_DIR) / name; }

// The suite's 24-bit files against text made from Pillow's decoding of them.
TEST(Tool, WritesTheArrayTextWithUnixLineBreaks) {
  for (const char* name : {"g/rgb24.bmp", "g/rgb24pal.bmp", "q/rgb24largepal.bmp", "q/rgb24lprof.bmp"}) {
    SCOPED_TRACE(name);
    // The expected text's name comes from the picture's name: "g/rgb24.bmp" becomes "g_rgb24.bmp"
    // once index 1 is set to '_', then "g_rgb24.txt" once its last four characters are replaced.
    // This needs a one-letter folder and a ".bmp" ending on every name in the list.
    std::string expected = name;
    expected[1] = '_';
    expected.replace(expected.size() - 4, 4, ".txt");
    const ToolRun run = runTool(quoted(suiteFile(name).string()));
    EXPECT_EQ(run.status, 0);
    // Compared byte for byte, so a stray carriage return or a missing last line break in the
    // output fails here.
    EXPECT_EQ(run.out, readTextFile(fs::path(BMP565_EXPECTED_DIR) / expected));
    // A good run must print nothing on standard error, not even a warning.
    EXPECT_EQ(run.err, "");
  }
}

// File problems (missing, cut short) end with status 1, and a picture that is not 24-bit ends with
// status 2. Each message is the whole line: the tool's name, the path as given, and the reason.
TEST(Tool, ExitStatusesAndMessages) {
  // A path in the test's own temporary folder that nothing creates, so opening it fails with
  // ENOENT.
  const std::string missing = (testTempDir() / "missing.bmp").string();
  const std::string pal8 = suiteFile("g/pal8rle.bmp").string();
  const std::string big = suiteFile("b/reallybig.bmp").string();
  struct Case {
    std::string args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {quoted(missing), 1, "bmp565: " + missing + ": cannot open or read the file: No such file or directory\n"},
      {quoted(big), 1, "bmp565: " + big + ": pixel data cut short\n"},
      {quoted(pal8), 2,
       "bmp565: " + pal8 + ": not a 24-bit picture (8 bits per pixel, RLE8); the window says \"Изображение должно "
                           "быть 24-х битным\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    // A case with an empty err checks only the status and the empty standard output.
    if (!c.err.empty()) {
      EXPECT_EQ(run.err, c.err);
    }
  }
}

// Every usage error must end with status 64, name its own problem, add the hint, print nothing on
// standard output and leave the working folder untouched.
TEST(Tool, UsageErrorsNameTheProblemAndGiveAHint) {
  const std::string bmp = quoted(suiteFile("g/rgb24.bmp").string());
  struct Case {
    std::string args;
    const char* says;
  };
  const Case cases[] = {
      {"", "no input file"},
      {"--bogus " + bmp, "unknown option '--bogus'"},
      {bmp + " " + bmp, "several inputs need -d DIR"},
      {"-o", "option -o needs a value"},
      {"-o a.h " + bmp + " " + bmp, "-o takes one input"},
      {"-o a.h -d out " + bmp, "-o and -d do not go together"},
      {"--name 9lives " + bmp, "--name: '9lives' is not a valid C identifier"},
      {"--name a-b " + bmp, "not a valid C identifier"},
      {"--name int " + bmp, "not a valid C identifier"},
      {"--name a --named " + bmp, "--name and --named do not go together"},
      {"--check t.txt -o a.h " + bmp, "--check takes one input"},
      {"- -", "standard input (-) can be read only once"},
      {"-d out -", "standard input (-) has no file name"},
      {"-d out a/logo.bmp b/logo.bmp", "a/logo.bmp and b/logo.bmp would both write out/logo.h"},
      // An unset $OUT in a build script: nothing may be written, not even a
      // temporary file, and never into the root folder.
      {"-o '' " + bmp, "-o: the file name is empty"},
      {"--output= " + bmp, "-o: the file name is empty"},
      {"-d '' " + bmp, "-d: the folder name is empty"},
      {"--check '' " + bmp, "--check: the file name is empty"},
      {"-o a.h -o b.h " + bmp, "option -o given twice"},
      {"-oa.h --output=b.h " + bmp, "option -o given twice"},
      {"--name=a --name b " + bmp, "option --name given twice"},
      {"--swap-bytes --swap-bytes " + bmp, "option --swap-bytes given twice"},
      {"--na=x " + bmp, "ambiguous option '--na=x' (--name, --named)"},
      {"--check - -", "standard input (-) can be read only once"},
  };
  // A fresh empty working folder: any file a refused command left behind, a temporary one
  // included, fails the emptiness check after that run.
  const fs::path cwd = testTempDir() / "cwd";
  fs::remove_all(cwd);
  fs::create_directories(cwd);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Run from cwd, so relative outputs such as a.h, b.h or out would land where the emptiness
    // check looks.
    const ToolRun run = runTool(c.args, runningIn(cwd));
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Try 'bmp565 --help'"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(cwd));
  }
}

// getopt_long's forms, each giving the same header as the plain one. With
// -o --help the option takes its value: a file named --help, no help.
TEST(Tool, OptionsInEveryFormGetoptLongTakes) {
  // The out subfolder exists beforehand for the --directory=out case, which does not create
  // folders.
  const fs::path dir = testTempDir() / "forms";
  fs::remove_all(dir);
  fs::create_directories(dir / "out");
  // A name that begins with '-' looks like an option: it can be reached only after -- or as
  // ./-logo.bmp, which is what the cases test.
  const auto picture = writeTempFile("-logo.bmp", makeBmp({.width = 3, .height = 2, .pixel = noisePixel}));
  // The copy in dir lets the cases name the picture relatively, since they run inside dir.
  fs::copy_file(picture, dir / "-logo.bmp");
  // The baseline uses the plain forms "--name logo" and "--", with the absolute path.
  const std::string expected = runTool("--name logo -- " + quoted(picture.string())).out;
  // Makes sure the baseline is a real header named logo, so that the cases compare against a real
  // header and not against an empty text.
  ASSERT_NE(expected.find("static unsigned int logo[] PROGMEM"), std::string::npos);
  struct Case {
    std::string args;
    const char* writes;  // the file the header lands in, in `dir`
  };
  // An empty writes marks a command that must be refused with status 64 and write nothing that is
  // checked.
  const Case cases[] = {
      {"--name=logo -o --help -- -logo.bmp", "--help"},
      {"--name=logo --output=a.h -- -logo.bmp", "a.h"},
      {"--name logo --output b.h ./-logo.bmp", "b.h"},
      {"--name=logo -oc.h -- -logo.bmp", "c.h"},
      {"-- -logo.bmp --name=logo -o d.h", ""},  // after --, all are files: usage error
      {"--name=logo --directory=out -- -logo.bmp", "out/-logo.h"},
      {"--na=logo -dout --sw -- -logo.bmp", ""},  // ambiguous --na
      {"--name=logo --swap -o e.h -- -logo.bmp", "e.h"},  // --swap: a unique beginning
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun run = runTool(c.args, runningIn(dir));
    if (*c.writes == '\0') {
      EXPECT_EQ(run.status, 64) << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    // The header goes to the file, so standard output stays empty.
    EXPECT_EQ(run.out, "");
    const std::string text = readTextFile(dir / c.writes);
    // Cases with --swap (a unique beginning of --swap-bytes) are compared to a byte-swapped
    // baseline; the rest to the plain one.
    if (c.args.find("--swap") != std::string::npos)
      EXPECT_EQ(text, runTool("--swap-bytes --name logo -- " + quoted(picture.string())).out);
    else
      EXPECT_EQ(text, expected);
  }
}

// Help, version and a verdict that cannot be written are failures.
TEST(Tool, UnwrittenHelpVersionOrVerdictIsStatusOne) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const auto picture = writeTempFile("pic.bmp", makeBmp({.width = 3, .height = 2, .pixel = noisePixel}));
  const fs::path text = testTempDir() / "pic.txt";
  // A text that matches the picture, so the --check run succeeds when its output can be written.
  std::ofstream(text) << runTool(quoted(picture.string())).out;
  for (const std::string& args : {std::string("--help"), std::string("--version"), "--check " + quoted(text.string()) + " " + quoted(picture.string())}) {
    SCOPED_TRACE(args);
    // Each command succeeds normally, so the status 1 below can only come from the failed write.
    EXPECT_EQ(runTool(args).status, 0);
    // Standard output goes to /dev/full, where every write fails with ENOSPC.
    const ToolRun full = runTool(args, writingTo("/dev/full"));
    EXPECT_EQ(full.status, 1);
    // The message carries the system's own text for ENOSPC.
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
  }
}

// Splits text at '\n' and drops the breaks; a last piece with no '\n' after it is dropped too.
// "a\nb\n" gives {"a", "b"}, "a\nb" gives {"a"}, "" gives {}. Carriage returns stay inside the
// lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(Tool, OptionsChangeOnlyWhatTheySay) {
  // A 2 x 1 picture. Red (255, 0, 0) packs to 31 << 11 = 0xF800, and (8, 4, 8) to (1 << 11) | (1
  // << 5) | 1 = 0x0821. Swapped, these become 0x00F8 and 0x2108.
  const auto two = writeTempFile("my-logo.v2.bmp", makeBmp({.width = 2, .pixel = [](int x, int) {
    return x == 0 ? Rgb{255, 0, 0} : Rgb{8, 4, 8};
  }}));
  struct Case {
    std::string options;
    std::string declaration;
    std::string values;
  };
  // With no name option the array name is empty. --named turns "my-logo.v2.bmp" into my_logo_v2:
  // the extension is dropped and '-' and '.' become '_'.
  const Case cases[] = {
      {"", "static unsigned int [] PROGMEM = ", "0xF800, 0x0821, "},
      {"--name logo", "static unsigned int logo[] PROGMEM = ", "0xF800, 0x0821, "},
      {"--named", "static unsigned int my_logo_v2[] PROGMEM = ", "0xF800, 0x0821, "},
      {"--swap-bytes", "static unsigned int [] PROGMEM = ", "0x00F8, 0x2108, "},
      {"--swap-bytes --name _x1", "static unsigned int _x1[] PROGMEM = ", "0x00F8, 0x2108, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const ToolRun run = runTool(c.options + " " + quoted(two.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole output as lines: the size comment, an empty "// " line, the declaration, "{", the
    // values (each followed by ", "), then "};".
    EXPECT_EQ(linesOf(run.out), (std::vector<std::string>{"// Image 2px * 1px.", "// ", c.declaration, "{", c.values, "};"}));
  }
}

// A failed run must leave an existing output as it was and leave no temporary file beside it. A
// good run replaces the output in place and keeps its mode.
TEST(Tool, OutputFileAppearsWholeOrNotAtAll) {
  const auto good = writeTempFile("good.bmp", makeBmp({.width = 30, .height = 3, .pixel = noisePixel}));
  const fs::path dir = good.parent_path() / "out";
  fs::create_directories(dir);
  const fs::path target = dir / "logo.h";
  {
    // Written and closed inside this block, before any run reads or replaces it.
    std::ofstream(target) << "previous header\n";
  }
  // An unusual mode, 0640, so the check after the good run shows the mode was kept rather than set
  // from the umask.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Every name in the folder: a temporary file left behind by any run would show up here.
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
  };

  // Three ways to fail: not 24-bit, pixel data cut short, and a file that cannot be opened.
  for (const char* bad : {"g/pal8.bmp", "b/reallybig.bmp", "missing.bmp"}) {
    SCOPED_TRACE(bad);
    const ToolRun run = runTool("-o " + quoted(target.string()) + " " + quoted(suiteFile(bad).string()));
    // Any failure status will do here; the file and the folder listing are what matter.
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(readTextFile(target), "previous header\n");
    EXPECT_EQ(listing(), std::vector<std::string>{"logo.h"});
  }

  // The good picture, sent to the same target.
  const ToolRun run = runTool("-o " + quoted(target.string()) + " " + quoted(good.string()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readTextFile(target), runTool(quoted(good.string())).out);
  EXPECT_EQ(listing(), std::vector<std::string>{"logo.h"});
  // Masked with perms::all so set-id and sticky bits do not take part; the replaced file still has
  // 0640.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A folder that is not there: nothing written, a reason given.
  const ToolRun missing = runTool("-o " + quoted((dir / "no" / "x.h").string()) + " " + quoted(good.string()));
  // A missing parent folder is reported with status 1 and "cannot create"; the tool does not make
  // the folder.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot create"), std::string::npos);
}

// -o /dev/stdout must not replace the device node, and -o through a link
// must update the file the link names, not turn the link into a file.
TEST(Tool, OutputThroughLinksAndDevices) {
  const auto good = writeTempFile("good.bmp", makeBmp({.width = 3, .height = 2, .pixel = noisePixel}));
  const std::string expected = runTool(quoted(good.string())).out;

  // -o /dev/stdout sends the text to the captured standard output, the same text as with no -o.
  const ToolRun toStdout = runTool("-o /dev/stdout " + quoted(good.string()));
  EXPECT_EQ(toStdout.status, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out, expected);
  // /dev/stdout must still be a link or a character device (or absent), not a regular file written
  // in its place.
  EXPECT_TRUE(fs::is_symlink("/dev/stdout") || fs::is_character_file("/dev/stdout") || !fs::exists("/dev/stdout"));

  const fs::path dir = good.parent_path();
  // Standard output a file with a long path: /dev/stdout's link in /proc
  // gives its size as 64, whatever the path it holds.
  const fs::path deep = dir / std::string(200, 'd');
  fs::create_directories(deep);
  // Standard output goes to a file deep in that folder; the tool must still reach that file
  // through -o /dev/stdout.
  const ToolRun toLongPath = runTool("-o /dev/stdout " + quoted(good.string()), writingTo((deep / "out.h").string()));
  EXPECT_EQ(toLongPath.status, 0) << toLongPath.err;
  EXPECT_EQ(readTextFile(deep / "out.h"), expected);

  const fs::path real = dir / "real.h";
  const fs::path link = dir / "link.h";
  std::ofstream(real) << "old\n";
  fs::remove(link);
  // A relative link, link.h -> real.h, in the same folder.
  fs::create_symlink(real.filename(), link);
  const ToolRun viaLink = runTool("-o " + quoted(link.string()) + " " + quoted(good.string()));
  EXPECT_EQ(viaLink.status, 0) << viaLink.err;
  // The link stays a link, and the file it names gets the new text.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readTextFile(real), expected);
}

TEST(Tool, BatchGoesOnPastABadFileAndReportsTheWorst) {
  const auto a = writeTempFile("a.bmp", makeBmp({.width = 3, .height = 2, .pixel = noisePixel}));
  const auto c = writeTempFile("c.bmp", makeBmp({.width = 5, .height = 1, .pixel = noisePixel}));
  const fs::path out = a.parent_path() / "headers";
  fs::create_directories(out);
  // Four inputs in order: a good one, one that is not 24-bit (status 2), one that cannot be opened
  // (status 1) and another good one. Both kinds of failure occur, and 2 is the status expected.
  const ToolRun run = runTool("-d " + quoted(out.string()) + " --named " + quoted(a.string()) + " " +
                              quoted(suiteFile("g/pal8.bmp").string()) + " " + quoted((out / "gone.bmp").string()) +
                              " " + quoted(c.string()));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("pal8.bmp: not a 24-bit picture"), std::string::npos);
  EXPECT_NE(run.err.find("gone.bmp: cannot open"), std::string::npos);
  // --named gives a.h and c.h the names a and c, so each must match a plain run with --name a or
  // --name c.
  EXPECT_EQ(readTextFile(out / "a.h"), runTool("--name a " + quoted(a.string())).out);
  EXPECT_EQ(readTextFile(out / "c.h"), runTool("--name c " + quoted(c.string())).out);
  // The failed inputs leave no header behind, not even an empty one.
  EXPECT_FALSE(fs::exists(out / "pal8.h"));
  EXPECT_FALSE(fs::exists(out / "gone.h"));
}

TEST(Tool, ReadsStandardInput) {
  const auto file = writeTempFile("in.bmp", makeBmp({.width = 17, .height = 9, .pixel = noisePixel}));
  const std::string expected = runTool(quoted(file.string())).out;
  // Standard input taken from a file; readingFrom hands it the file named.
  const ToolRun redirected = runTool("-", readingFrom(file.string()));
  EXPECT_EQ(redirected.status, 0);
  EXPECT_EQ(redirected.out, expected);
  // Through a real pipe, whose size is unknown up front.
  const ToolRun piped = runTool("-", readingFrom("/dev/null"));
  EXPECT_EQ(piped.status, 2);  // nothing at all: an empty picture, as a file of 0 bytes is
  const fs::path out = file.parent_path() / "piped.txt";
  // A shell pipe from cat: the tool gets no size up front and cannot seek back.
  const std::string command = "cat " + quoted(file.string()) + " | " + quoted(BMP565_TOOL) + " - > " + quoted(out.string());
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(readTextFile(out), expected);
}

TEST(Tool, CheckComparesAnEarlierText) {
  const auto picture = writeTempFile("pic.bmp", makeBmp({.width = 10, .height = 3, .pixel = noisePixel}));
  const std::string exact = runTool(quoted(picture.string())).out;
  // Writes the text byte for byte through writeTempFile and gives back its quoted path, ready for
  // the command line.
  auto textFile = [&](const std::string& name, const std::string& text) {
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return quoted(writeTempFile(name, bytes).string());
  };
  std::string windows;  // as pasted from the window on another system
  // The same lines, each ended with "\r\n", as a text from a Windows system would have them.
  for (const auto& line : linesOf(exact)) windows += line + "\r\n";
  std::string altered = exact;
  // Each value takes 8 characters ("0xXXXX, "). From the first "0x" after '{', 8 * 17 characters
  // skip 17 values, and the extra 1 skips the line break before value 17, which is pixel (7, 1) of
  // a 10-wide picture (1 * 10 + 7 = 17).
  const std::size_t at = altered.find("0x", altered.find('{')) + 8 * 17 + 1;  // value 17 (pixel 7, 1), on line 2
  altered.replace(at, 6, "0xABCD");
  const auto lines = linesOf(exact);
  // Keeps the three header lines, the brace and the first line of values only. The expected
  // message puts 14 values on that line, so the next one is pixel (4, 1) (14 = 1 * 10 + 4).
  const std::string truncated = lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n{\n" + lines[4] + "\n};\n";
  std::string resized = exact;
  // Only the size line changes, to 3 x 10; the values stay those of the 10 x 3 picture.
  resized.replace(0, resized.find('\n'), "// Image 3px * 10px.");

  struct Case {
    const char* name;
    std::string text;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"exact", textFile("exact.txt", exact), 0, "all 30 values match"},
      {"CRLF line breaks", textFile("crlf.txt", windows), 0, "all 30 values match"},
      {"one value changed", textFile("altered.txt", altered), 3, "value 17 (pixel 7, 1) differs: expected " + valueText(noisePixel(7, 1)).substr(0, 6) + ", found 0xABCD"},
      {"cut short", textFile("short.txt", truncated), 3, "the text ends after 14 values; the picture has 30 (the next is pixel 4, 1)"},
      {"another size", textFile("resized.txt", resized), 3, "the text is for a 3 x 10 picture"},
      {"not an array", textFile("notes.txt", "hello\n"), 3, "no array found"},
      {"missing text", quoted((picture.parent_path() / "none.txt").string()), 1, "cannot read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = runTool("--check " + c.text + " " + quoted(picture.string()));
    EXPECT_EQ(run.status, c.status);
    // A match is told on standard output and a mismatch on standard error, so both are searched.
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
  }
}

// Texts made to fool --check or to exhaust it, against a picture of a red
// and a green pixel: 0xF800, 0x07E0.
TEST(Tool, CheckCannotBeFooledOrExhausted) {
  // Red packs to 0xF800 and green (0, 255, 0) to 63 << 5 = 0x07E0.
  const auto picture = writeTempFile("red_green_2x1.bmp", makeBmp({.width = 2, .pixel = [](int x, int) {
    return x == 0 ? Rgb{255, 0, 0} : Rgb{0, 255, 0};
  }}));
  const fs::path dir = picture.parent_path();
  // Writes the text in binary mode and returns the path unquoted; the run quotes it.
  auto textFile = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  const std::string array = "static unsigned int logo[] PROGMEM = ";
  struct Case {
    const char* name;
    std::string text;  // a path
    std::string options;
    int status;
    std::string says;
    std::string stdinFile = "/dev/null";
  };
  const Case cases[] = {
      {"an old array in a comment above a wrong one",
       textFile("false-match.txt", "// old: {0xF800, 0x07E0};\n" + array + "{0x0000, 0x0000};\n"), "", 3,
       "false-match.txt: line 2: value 0 (pixel 0, 0) differs: expected 0xF800, found 0x0000"},
      {"a brace in a comment above the right one",
       textFile("brace-comment.txt", "/* { was here\n */ // {0x0000\n" + array + "{0xF800, 0x07E0};\n"), "", 0,
       "all 2 values match (2 x 1 pixels)"},
      {"lower-case hex, a comment inside the braces, --swap-bytes",
       textFile("swapped.txt", array + "{ // red, then green\n0x00f8, 0xe007u, };"), "--swap-bytes", 0,
       "all 2 values match"},
      {"a --swap-bytes text checked as a plain one", (dir / "swapped.txt").string(), "", 3,
       "line 2: value 0 (pixel 0, 0) differs: expected 0xF800, found 0x00F8"},
      {"one value too few", textFile("few.txt", array + "{0xF800};"), "", 3, "the text ends after 1 values"},
      {"one value too many", textFile("many.txt", array + "{0xF800, 0x07E0, 0x07E0};"), "", 3,
       "line 1: the text holds more than the picture's 2 values"},
      {"the empty text", textFile("empty.txt", ""), "", 3, "empty.txt: the text is empty"},
      {"no array", textFile("prose.txt", "Logo {red, green}\n"), "", 3, "no array found"},
      {"the text from standard input", "-", "", 0, "standard input: all 2 values match", (dir / "brace-comment.txt").string()},
      {"an endless text of zeros", "/dev/zero", "", 3, "/dev/zero: line 1: byte 0x00 is not C source text"},
      {"an endless text of noise", "/dev/urandom", "", 3, "/dev/urandom: line "},
      {"a folder", dir.string(), "", 1, "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunIn in = readingFrom(c.stdinFile);
    // limitMemory is set for every case, the endless texts from /dev/zero and /dev/urandom among
    // them.
    in.limitMemory = true;
    const ToolRun run = runTool(c.options + " --check " + quoted(c.text) + " " + quoted(picture.string()), in);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    // Standard output holds something exactly when the status is 0.
    EXPECT_EQ(run.out.empty(), c.status != 0);  // only a match is told on standard output
  }
}

TEST(Tool, ClosedPipeOrFullDiskEndsWithoutACrash) {
  const auto big = writeTempFile("big.bmp", makeBmp({.width = 512, .height = 512, .pixel = noisePixel}));
  const fs::path err = big.parent_path() / "err.txt";
  // head stops reading after 100 bytes, long before the text of a 512 x 512 picture ends, so the
  // tool writes into a closed pipe. PIPESTATUS[0] is bash's and gives the tool's own status, not
  // head's.
  const std::string command = "bash -c " + quoted(quoted(BMP565_TOOL) + " " + quoted(big.string()) + " 2>" +
                                                  quoted(err.string()) + " | head -c 100 >/dev/null; exit ${PIPESTATUS[0]}");
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  // The closed pipe ends the run with status 1, and nothing at all is printed on standard error.
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_EQ(readTextFile(err), "");

  if (fs::exists("/dev/full")) {
    const fs::path full = big.parent_path() / "full.txt";
    // Output to /dev/full must also end with status 1, this time with a message.
    const std::string toFull = quoted(BMP565_TOOL) + " " + quoted(big.string()) + " >/dev/full 2>" + quoted(full.string());
    const int status = std::system(toFull.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(readTextFile(full).find("No space left on device"), std::string::npos);
  }
}

// Adds every option named in `text` ("-o, --output=FILE") to `found`: a
// "-" or "--" at the start of a word, then letters, digits and dashes.
void addOptionsNamedIn(std::string_view text, std::set<std::string>& found) {
  // Only letters and digits count as word characters here; '-' is allowed inside a name but not
  // right after the leading dashes.
  auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '-' right after a word character or another '-' is not an option's start. This skips
    // "non-zero" and the inner dash of "--". "-o, --output=FILE" yields "-o" and "--output"; the
    // '=' ends the name.
    if (text[i] != '-' || (i > 0 && (isWordChar(text[i - 1]) || text[i - 1] == '-'))) continue;
    std::size_t end = text.substr(i, 2) == "--" ? i + 2 : i + 1;
    // A bare "-" or "--" not followed by a letter or digit, such as "-" standing for standard
    // input, is not taken as an option.
    if (end >= text.size() || !isWordChar(text[end])) continue;
    while (end < text.size() && (isWordChar(text[end]) || text[end] == '-')) ++end;
    found.emplace(text.substr(i, end - i));
    // Goes on past the name; the loop's ++i also skips the character that ended it.
    i = end;
  }
}

// The options --help lists: on each line that starts with blanks and a "-",
// the names before the description (which follows two blanks).
std::set<std::string> optionsInHelp(const std::string& help) {
  std::set<std::string> found;
  for (const auto& line : linesOf(help)) {
    const auto first = line.find_first_not_of(' ');
    // Unindented lines, such as the usage line, and blank lines are skipped. So are indented lines
    // that do not begin with '-'.
    if (first == 0 || first == std::string::npos || line[first] != '-') continue;
    // Only the part before the first two blanks, the option names. With no two blanks the rest of
    // the line is used. "  -o, --output=FILE  write there" yields "-o, --output=FILE".
    addOptionsNamedIn(std::string_view(line).substr(first, line.find("  ", first) - first), found);
  }
  return found;
}

// The options the man page describes: the tag line after each .TP of its
// OPTIONS section, with troff's \- and font changes taken out.
std::set<std::string> optionsInManPage(const std::string& page) {
  std::set<std::string> found;
  bool inOptions = false, tagNext = false;
  for (const auto& line : linesOf(page)) {
    // Each .SH line decides anew whether the lines after it belong to OPTIONS.
    if (line.rfind(".SH", 0) == 0) inOptions = line.find("OPTIONS") != std::string::npos;
    if (!inOptions) continue;
    if (tagNext) {
      std::string plain;
      // Starts after the first blank, which drops a leading macro word such as .B; a line with no
      // blank yields nothing.
      for (std::size_t i = line.find(' ') == std::string::npos ? line.size() : line.find(' '); i < line.size(); ++i) {
        if (line.compare(i, 2, "\\-") == 0) {
          plain += '-';
          ++i;
        } else if (line.compare(i, 2, "\\f") == 0) {  // \fB, \f(CW, \f[I]
          i += 2;
          // For \f(CW, i lands on the font's second letter and the loop's ++i steps past it. For
          // \f[I], i lands on ']'. If no ']' follows, find gives npos and the loop ends.
          if (i < line.size() && line[i] == '(') i += 2;
          if (i < line.size() && line[i] == '[') i = line.find(']', i);
        } else {
          plain += line[i];
        }
      }
      addOptionsNamedIn(plain, found);
    }
    // Set after the line has been handled, so only the line right after a .TP is read as a tag.
    tagNext = line.rfind(".TP", 0) == 0;
  }
  return found;
}

// Whoever adds an option adds it to both, or this says where it is missing.
TEST(Tool, HelpAndManPageNameTheSameOptions) {
  const std::string help = runTool("--help").out;
  const std::set<std::string> inHelp = optionsInHelp(help);
  const std::set<std::string> inMan = optionsInManPage(readTextFile(BMP565_MAN_PAGE));
  // Makes sure each parser found something before the lists are compared, so an empty list cannot
  // pass as "nothing missing".
  ASSERT_TRUE(inHelp.count("--help") && inHelp.count("-o")) << "no options found in bmp565 --help:\n" << help;
  ASSERT_TRUE(inMan.count("--help") && inMan.count("-o")) << "no options found under .SH OPTIONS in " BMP565_MAN_PAGE;
  std::string missing;
  for (const auto& option : inHelp)
    if (!inMan.count(option))
      missing += option + " is in bmp565 --help but not in " BMP565_MAN_PAGE " (add a .TP entry under .SH OPTIONS)\n";
  for (const auto& option : inMan)
    if (!inHelp.count(option)) missing += option + " is in " BMP565_MAN_PAGE " but not in bmp565 --help\n";
  EXPECT_EQ(missing, "");
  // And the tool takes each of them.
  for (const auto& option : inMan) {
    // Each option alone: the status is not checked, since an option left with no value or no input
    // is refused anyway. Only "unknown option" would mean the tool does not know it.
    const ToolRun run = runTool(option);
    EXPECT_EQ(run.err.find("unknown option"), std::string::npos) << run.err;
  }
}

// Each path through the tool frees all it took: under AddressSanitizer the
// runs here, unlike the rest, have LeakSanitizer look as the tool exits.
// Every input kind, every format with each reduction, headers, the outputs
// beside the text, --check, and the errors that end a run early.
TEST(Tool, MainPathsLeakNothing) {
  const fs::path dir = testTempDir();
  // The formats folder sits beside the suite folder.
  const fs::path formats = fs::path(BMP565_SUITE_DIR).parent_path() / "formats";
  const std::string bmp = quoted(writeTempFile("noise.bmp", makeBmp({.width = 9, .height = 11, .pixel = noisePixel})).string());
  // A picture of one row, 70 pixels wide, for Floyd–Steinberg dithering.
  const std::string row = quoted(writeTempFile("row.bmp", makeBmp({.width = 70, .height = 1, .pixel = noisePixel})).string());
  const std::string png = quoted((formats / "rgb8.png").string());
  const std::string alpha = quoted((formats / "rgba8.png").string());
  const std::string jpeg = quoted((formats / "jpeg_420.jpg").string());
  const std::string text = quoted((dir / "noise.txt").string());
  const std::string monoText = quoted((dir / "mono.txt").string());
  struct Case {
    std::string args;
    int status;
  };
  // Cases that fail with status 1, 2, 3 or 64 are here too, since an early end must also free what
  // it took.
  std::vector<Case> cases = {
      {bmp + " -o " + text, 0},
      {"--format mono --dither fs -o " + monoText + " " + bmp, 0},
      {png, 0},
      {alpha, 2},
      {"--background=102030 " + alpha, 0},
      {"--auto-orient " + jpeg, 0},
      {"--max-pixels=10 " + png, 2},
      {"--dither fs " + row, 0},
      {"--format gray4 --dither ordered " + bmp, 0},
      {"--format gray4 --dither ordered --round " + bmp, 64},
      {"--format mono --threshold 90 --invert " + bmp, 0},
      {"--target avr --name logo " + bmp, 0},
      {"--target arm --format mono-pages --named " + bmp, 0},
      {"--preview " + quoted((dir / "shown.png").string()) + " --dither fs " + bmp, 0},
      {"--raw -o " + quoted((dir / "noise.bin").string()) + " " + bmp, 0},
      {"--named -d " + quoted(dir.string()) + " " + bmp + " " + png, 0},
      {"--check " + text + " " + bmp, 0},
      {"--check " + text + " " + png, 3},
      {"--format mono --dither fs --check " + monoText + " " + bmp, 0},
      {"--format gray8 --check " + monoText + " " + bmp, 3},
      {quoted((dir / "missing.bmp").string()), 1},
      {quoted(suiteFile("b/reallybig.bmp").string()), 1},
      {quoted(suiteFile("g/pal8rle.bmp").string()), 2},
      {"--format nope " + bmp, 64},
  };
  // Every output format with fs dithering on the same picture.
  for (const char* format : {"rgb565", "rgb888", "rgb332", "gray8", "gray4", "mono", "mono-lsb", "mono-pages"})
    cases.push_back({"--format " + std::string(format) + " --dither fs " + bmp, 0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    RunIn in;
    // checkLeaks is set only in this test; the tool's standard error must then hold no
    // LeakSanitizer report.
    in.checkLeaks = true;
    const ToolRun run = runTool(c.args, in);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
  }
  // Standard input, read to its end.
  RunIn piped = readingFrom(suiteFile("g/rgb24.bmp").string());
  piped.checkLeaks = true;
  const ToolRun run = runTool("-", piped);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
}

TEST(Tool, HelpAndVersion) {
  const ToolRun help = runTool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: bmp565"), std::string::npos);
  const ToolRun version = runTool("--version");
  EXPECT_EQ(version.status, 0);
  // rfind from position 0 asks whether the text starts with "bmp565 ".
  EXPECT_EQ(version.out.rfind("bmp565 ", 0), 0u);
}

}  // namespace
}  // namespace bmp565::testing
