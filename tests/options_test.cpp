// The command line's rules, called directly: what each wrong combination
// says, and what a right one sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"
#include "parse_words.h"

namespace bmp565 {
namespace {

// Short form of the shared word parser used in every test here.
Options parse(const std::vector<std::string>& words) { return testing::parseWords(words); }

// Gives the UsageError's message. A command line that parses gives "(accepted)", so a missing
// refusal shows up as a text mismatch. Any other exception propagates.
std::string usageErrorOf(const std::vector<std::string>& words) {
  try {
    parse(words);
  } catch (const UsageError& error) {
    return error.message;
  }
  return "(accepted)";
}

// A command line paired with the exact message its rule must give.
struct Refused {
  std::vector<std::string> words;
  std::string message;
};

TEST(Options, EachRuleRefusesWithItsOwnMessage) {
  const Refused cases[] = {
      {{}, "no input file"},
      {{"-", "-"}, "standard input (-) can be read only once"},
      {{"--check", "-", "-"}, "standard input (-) can be read only once"},
      {{"-o", "x.h", "-d", "out", "a.bmp"}, "-o and -d do not go together"},
      {{"-o", "x.h", "a.bmp", "b.bmp"}, "-o takes one input; use -d DIR for several"},
      {{"--name", "a", "--named", "a.bmp"}, "--name and --named do not go together"},
      {{"--name", "a", "-d", "out", "a.bmp", "b.bmp"}, "--name gives one name; use --named for several inputs"},
      {{"--check", "t.txt", "-o", "x.h", "a.bmp"}, "--check takes one input and writes no output"},
      {{"a.bmp", "b.bmp"}, "several inputs need -d DIR"},
      {{"--named", "-"}, "standard input (-) has no file name for -d or --named; use -o FILE or --name NAME"},
      {{"--target", "avr", "-"}, "--target needs --name NAME for standard input (-), which has no file name"},
      {{"-d", "out", "a/logo.bmp", "b/logo.png"}, "a/logo.bmp and b/logo.png would both write out/logo.h"},
      {{"-o", "", "a.bmp"}, "-o: the file name is empty"},
      {{"-d", "", "a.bmp"}, "-d: the folder name is empty"},
      {{"--swap-bytes", "--swap-bytes", "a.bmp"}, "option --swap-bytes given twice"},
      {{"--target", "pic", "a.bmp"}, "--target: unknown target 'pic'; it takes avr or arm"},
      {{"--max-pixels", "0", "a.bmp"}, "--max-pixels: '0' is not a whole number above 0"},
      {{"--background", "12345", "a.bmp"}, "--background: '12345' is not a colour RRGGBB (six hexadecimal digits)"},
      {{"--frobnicate", "a.bmp"}, "unknown option '--frobnicate'"},
      {{"-o"}, "option -o needs a value"},
  };
  for (const auto& refused : cases) {
    std::string shown;
    // Each word is quoted so a failing case names its command line, empty words included as ''.
    for (const auto& word : refused.words) shown += " '" + word + "'";
    EXPECT_EQ(usageErrorOf(refused.words), refused.message) << shown;
  }
}

TEST(Options, NamedInputsGetTheirStemsAndCollisionsAreRefusedBeforeWriting) {
  // The folder and extension are dropped and the dash becomes an underscore. A stem starting with
  // a digit ("8x8") gets the "image_" prefix.
  const Options options = parse({"--named", "-d", "out", "art/logo-64.bmp", "8x8.bmp"});
  EXPECT_EQ(options.arrayNames, (std::vector<std::string>{"logo_64", "image_8x8"}));
  // my-logo and my_logo only collide after the dash becomes an underscore. The refusal comes at
  // parse time, before any file is written.
  EXPECT_EQ(usageErrorOf({"--named", "-d", "out", "a/my-logo.bmp", "b/my_logo.png"}),
            "a/my-logo.bmp and b/my_logo.png would both get the array name 'my_logo'; rename a file, or convert it "
            "alone with --name");
}

TEST(Options, ValuesArriveInEitherSpelling) {
  // "-oout.h" is the short option with its value glued on. Both spellings must set identical
  // fields.
  const Options joined = parse({"--name=logo", "--target=arm", "-oout.h", "--max-pixels=7", "a.bmp"});
  const Options apart = parse({"--name", "logo", "--target", "arm", "-o", "out.h", "--max-pixels", "7", "a.bmp"});
  for (const Options* options : {&joined, &apart}) {
    EXPECT_EQ(options->name, "logo");
    EXPECT_EQ(options->target, Target::Arm);
    EXPECT_EQ(options->output, "out.h");
    EXPECT_EQ(options->decode.maxPixels, 7u);
    EXPECT_EQ(options->files, std::vector<std::string>{"a.bmp"});
  }
  // After "--", a word starting with a dash is taken as a file name.
  EXPECT_EQ(parse({"--", "-o"}).files, std::vector<std::string>{"-o"});
  // With --help first, the unknown option that follows is not refused.
  EXPECT_EQ(parse({"--help", "--bogus"}).info, Info::Help);
}

}  // namespace
}  // namespace bmp565
