// Where bmp565's text goes and what it reads, as a hostile user would try it:
// outputs that are inputs, links that lead nowhere, devices, names at the
// length limit, writes that fail, signals in the middle; and every kind of
// input (file, redirected file, pipe, a pipe named by a path, a /proc file)
// giving the same text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "atomic_file.h"
#include "bmp_builder.h"

// The test's own environment, handed to execve when a Launch sets none.
extern char** environ;

namespace bmp565::testing {
namespace {

namespace fs = std::filesystem;

// --- running the tool --------------------------------------------------------

struct Launch {
  std::vector<std::string> args{};
  std::string stdinPath = "/dev/null";
  int stdinFd = -1;            // used instead of stdinPath when set
  std::string appendStdoutTo{};  // standard output opened for appending to this file
  bool closeStdout = false;
  std::optional<rlim_t> fileSizeLimit{};  // with SIGXFSZ ignored, so that a write fails with EFBIG
  std::optional<mode_t> umask{};
  // When set, the child gets exactly these strings, even none. Otherwise it inherits environ.
  std::optional<std::vector<std::string>> environment{};
  int extraFd = -1;  // passed on as descriptor 3
};

struct Finished {
  int status = -1;  // exit status, or -1 when killed
  int signal = 0;   // the signal that ended it
  std::string out;
  std::string err;
};

// Forks and execs BMP565_TOOL with redirected standard streams, returning the child's pid. Output
// is captured in stdout.txt and stderr.txt of testTempDir, so only one child can run at a time
// without the files clashing.
pid_t start(const Launch& launch) {
  const fs::path dir = testTempDir();
  const std::string out = (dir / "stdout.txt").string();
  const std::string err = (dir / "stderr.txt").string();
  std::vector<std::string> argStrings{BMP565_TOOL};
  argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Every string and pointer array is built before fork, since the child may only make
  // async-signal-safe calls.
  std::vector<std::string> envStrings = launch.environment.value_or(std::vector<std::string>{});
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // The child: only async-signal-safe calls from here on.
  const int in = launch.stdinFd >= 0 ? launch.stdinFd : ::open(launch.stdinPath.c_str(), O_RDONLY);
  // Without O_CREAT, the file to append to must already exist.
  const int o = launch.appendStdoutTo.empty() ? ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                              : ::open(launch.appendStdoutTo.c_str(), O_WRONLY | O_APPEND);
  const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(in, 0);
  ::dup2(o, 1);
  ::dup2(e, 2);
  // pipe2 made the descriptor close-on-exec, and dup2 onto itself would not clear that flag, so it
  // is cleared here. Otherwise the tool would start without descriptor 3.
  if (launch.extraFd == 3) ::fcntl(3, F_SETFD, 0);
  if (launch.extraFd >= 0 && launch.extraFd != 3) ::dup2(launch.extraFd, 3);
  // Closed after the dup2 calls, so the tool starts with descriptor 1 closed.
  if (launch.closeStdout) ::close(1);
  if (launch.umask) ::umask(*launch.umask);
  if (launch.fileSizeLimit) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{*launch.fileSizeLimit, *launch.fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ::signal(SIGPIPE, SIG_DFL);
  ::execve(argv[0], argv.data(), launch.environment ? envp.data() : environ);
  ::_exit(127);
}

Finished finish(pid_t pid) {
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  const fs::path dir = testTempDir();
  Finished done;
  // An exit leaves signal at 0 and a signal leaves status at -1, so a test can check either.
  if (WIFEXITED(raw)) done.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) done.signal = WTERMSIG(raw);
  done.out = readTextFile(dir / "stdout.txt");
  done.err = readTextFile(dir / "stderr.txt");
  return done;
}

Finished run(const Launch& launch) { return finish(start(launch)); }

// What is at a path, links not followed: enough to tell whether it changed.
std::string stateOf(const fs::path& path) {
  const auto status = fs::symlink_status(path);
  if (!fs::exists(status)) return "absent";
  if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path).string();
  if (fs::is_character_file(status)) return "character device";
  if (fs::is_directory(status)) return "folder";
  if (fs::is_fifo(status)) return "pipe";
  // A digest keeps a failure's message short; the first line says what it is.
  const std::string content = readTextFile(path);
  // Size, first line and hash are enough to tell one content from another without printing it
  // whole.
  return "file of " + std::to_string(content.size()) + " bytes, first line '" + content.substr(0, content.find('\n')) +
         "', hash " + std::to_string(std::hash<std::string>{}(content));
}

std::vector<std::string> temporaryFilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Any name of either kind still in a folder after a run is a leftover temporary.
    if (name.starts_with(".bmp565-") || name.find(".tmp") != std::string::npos) names.push_back(name);
  }
  return names;
}

const std::vector<std::byte>& picture() {
  // Built once and shared by every test that needs a small picture.
  static const auto bytes = makeBmp({.width = 30, .height = 20, .pixel = noisePixel});
  return bytes;
}

// The tool's standard output for the picture, used as the reference text that written files must
// match.
std::string textOfPicture() {
  const auto path = writeTempFile("reference.bmp", picture());
  const Finished done = run({.args = {path.string()}});
  EXPECT_EQ(done.status, 0) << done.err;
  return done.out;
}

// --- hostile outputs ---------------------------------------------------------

enum class After { Unchanged, HoldsTheText, Absent };

struct Expect {
  std::string path;  // "{dir}" is the case's own folder
  After after;
};

// status is the expected exit status. An empty says matches any error text, since find("") is 0.
// runs above 1 checks that a later run replaces what an earlier one wrote.
struct HostileCase {
  std::string name;
  std::function<void(const fs::path& dir)> prepare;
  std::vector<std::string> args;  // "{dir}" is the case's own folder
  int status;
  std::vector<Expect> expect;
  std::string says{};  // part of the message, when there is one
  bool closeStdout = false;
  std::optional<rlim_t> fileSizeLimit{};
  bool appendStdoutToPicture = false;
  int runs = 1;
};

std::string withDir(std::string text, const fs::path& dir) {
  // Each search restarts from the beginning, so every "{dir}" is replaced, provided dir itself
  // holds no "{dir}".
  for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
    text.replace(at, 5, dir.string());
  return text;
}

TEST(Output, HostileTargetsLoseNothing) {
  // HoldsTheText compares stateOf against this file, so the size, first line and hash must all
  // match.
  std::ofstream(testTempDir() / "expected.h") << textOfPicture();
  const std::string longName(250, 'n');
  // 248 characters plus ".h" makes a 250-character output name for -d, the same length as
  // longName.
  const std::string longStem(248, 's');
  // Outside the case folders and unique to this process, so it is removed separately at the end.
  const std::string shm = "/dev/shm/bmp565-test-" + std::to_string(::getpid()) + ".h";
  auto writeFile = [](const fs::path& path, const std::string& content) { std::ofstream(path) << content; };
  const HostileCase cases[] = {
      {"the output is the input", {}, {"-o", "{dir}/pic.bmp", "{dir}/pic.bmp"}, 1, {{"{dir}/pic.bmp", After::Unchanged}},
       "will not write over"},
      {"the output is a hard link to the input", [](const fs::path& d) { fs::create_hard_link(d / "pic.bmp", d / "out.h"); },
       {"-o", "{dir}/out.h", "{dir}/pic.bmp"}, 1,
       {{"{dir}/pic.bmp", After::Unchanged}, {"{dir}/out.h", After::Unchanged}}, "will not write over"},
      {"the output is a link to the input", [](const fs::path& d) { fs::create_symlink("pic.bmp", d / "out.h"); },
       {"-o", "{dir}/out.h", "{dir}/pic.bmp"}, 1,
       {{"{dir}/pic.bmp", After::Unchanged}, {"{dir}/out.h", After::Unchanged}}, "will not write over"},
      {"standard output appends to the input", {}, {"{dir}/pic.bmp"}, 1, {{"{dir}/pic.bmp", After::Unchanged}},
       "will not write over", false, std::nullopt, true},
      {"a file in /dev/shm, twice", {}, {"-o", shm, "{dir}/pic.bmp"}, 0, {{shm, After::HoldsTheText}}, "", false,
       std::nullopt, false, 2},
      {"a path through /dev/.., twice", {}, {"-o", "/dev/..{dir}/x.h", "{dir}/pic.bmp"}, 0,
       {{"{dir}/x.h", After::HoldsTheText}}, "", false, std::nullopt, false, 2},
      {"a link that leads nowhere yet", [](const fs::path& d) { fs::create_symlink("made.h", d / "link.h"); },
       {"-o", "{dir}/link.h", "{dir}/pic.bmp"}, 0,
       {{"{dir}/link.h", After::Unchanged}, {"{dir}/made.h", After::HoldsTheText}}},
      {"a link into a folder that is not there", [](const fs::path& d) { fs::create_symlink("no/such/made.h", d / "link.h"); },
       {"-o", "{dir}/link.h", "{dir}/pic.bmp"}, 1, {{"{dir}/link.h", After::Unchanged}},
       "(a link to {dir}/no/such/made.h): No such file or directory"},
      {"a link to standard output, closed", [](const fs::path& d) { fs::create_symlink("/proc/self/fd/1", d / "link.h"); },
       {"-o", "{dir}/link.h", "{dir}/pic.bmp"}, 1, {{"{dir}/link.h", After::Unchanged}}, "No such file or directory",
       true},
      {"/dev/stdout, closed", {}, {"-o", "/dev/stdout", "{dir}/pic.bmp"}, 1, {{"/dev/stdout", After::Unchanged}},
       "cannot create /dev/stdout", true},
      {"a device, written in place", {}, {"-o", "/dev/null", "{dir}/pic.bmp"}, 0, {{"/dev/null", After::Unchanged}}},
      {"a folder", {}, {"-o", "{dir}", "{dir}/pic.bmp"}, 1, {{"{dir}/pic.bmp", After::Unchanged}}, "Is a directory"},
      {"a new 250-character name", {}, {"-o", "{dir}/" + longName, "{dir}/pic.bmp"}, 0,
       {{"{dir}/" + longName, After::HoldsTheText}}},
      {"a 250-character name replaced", [&](const fs::path& d) { writeFile(d / longName, "old\n"); },
       {"-o", "{dir}/" + longName, "{dir}/pic.bmp"}, 0, {{"{dir}/" + longName, After::HoldsTheText}}},
      {"-d making a 250-character name", [&](const fs::path& d) {
         fs::copy_file(d / "pic.bmp", d / (longStem + ".bmp"));
         fs::create_directory(d / "out");
       },
       {"-d", "{dir}/out", "{dir}/" + longStem + ".bmp"}, 0, {{"{dir}/out/" + longStem + ".h", After::HoldsTheText}}},
      {"a write that fails, over an old file", [&](const fs::path& d) { writeFile(d / "old.h", "old\n"); },
       {"-o", "{dir}/old.h", "{dir}/pic.bmp"}, 1, {{"{dir}/old.h", After::Unchanged}}, "File too large", false, 4096},
      {"a write that fails, a new file", {}, {"-o", "{dir}/new.h", "{dir}/pic.bmp"}, 1, {{"{dir}/new.h", After::Absent}},
       "File too large", false, 4096},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder with its own copy of pic.bmp, so one case's leftovers cannot
    // affect the next.
    const fs::path dir = testTempDir() / ("case" + std::to_string(++number));
    fs::remove_all(dir);
    fs::create_directories(dir);
    { std::ofstream(dir / "pic.bmp", std::ios::binary).write(reinterpret_cast<const char*>(picture().data()), static_cast<std::streamsize>(picture().size())); }
    if (c.prepare) c.prepare(dir);
    std::vector<std::string> before;
    // States are taken after prepare, so Unchanged means unchanged by the tool, not by the setup.
    for (const auto& e : c.expect) before.push_back(stateOf(withDir(e.path, dir)));

    Launch launch{.closeStdout = c.closeStdout, .fileSizeLimit = c.fileSizeLimit};
    for (const auto& a : c.args) launch.args.push_back(withDir(a, dir));
    if (c.appendStdoutToPicture) launch.appendStdoutTo = (dir / "pic.bmp").string();
    // Status and message are checked on each run.
    for (int i = 0; i < c.runs; ++i) {
      const Finished done = run(launch);
      EXPECT_EQ(done.status, c.status) << done.err;
      EXPECT_NE(done.err.find(withDir(c.says, dir)), std::string::npos) << done.err;
    }
    for (std::size_t i = 0; i < c.expect.size(); ++i) {
      const fs::path path = withDir(c.expect[i].path, dir);
      SCOPED_TRACE(path.string());
      switch (c.expect[i].after) {
        case After::Unchanged: EXPECT_EQ(stateOf(path), before[i]); break;
        case After::HoldsTheText: EXPECT_EQ(stateOf(path), stateOf(testTempDir() / "expected.h")); break;
        case After::Absent: EXPECT_EQ(stateOf(path), "absent"); break;
      }
    }
    // Checked for every case, failures included: no temporary may survive.
    EXPECT_EQ(temporaryFilesIn(dir), std::vector<std::string>{});
  }
  fs::remove(shm);
}

TEST(Output, NewFilesGetTheUsualPermissionsAndOldOnesKeepTheirs) {
  const auto pic = writeTempFile("pic.bmp", picture());
  // The expected mode is 0666 without the masked bits. For example, umask 027 gives 0640.
  for (const mode_t mask : {022u, 027u, 077u, 002u}) {
    SCOPED_TRACE(mask);
    const fs::path target = testTempDir() / "new.h";
    fs::remove(target);
    ASSERT_EQ(run({.args = {"-o", target.string(), pic.string()}, .umask = mask}).status, 0);
    EXPECT_EQ(static_cast<mode_t>(fs::status(target).permissions()), 0666 & ~mask);
  }
  const fs::path old = testTempDir() / "old.h";
  std::ofstream(old) << "old\n";
  // Under umask 077 a new file would get 0600, so keeping 0604 shows that the old mode was carried
  // over.
  fs::permissions(old, static_cast<fs::perms>(0604));
  ASSERT_EQ(run({.args = {"-o", old.string(), pic.string()}, .umask = 077}).status, 0);
  EXPECT_EQ(static_cast<mode_t>(fs::status(old).permissions()), 0604u);
}

// The tool reads a picture from a pipe; once it is writing its temporary
// file, a signal arrives. It must die by that signal, with the old file as it
// was and no temporary file left.
TEST(Output, ASignalInTheMiddleLeavesTheOldFileAndNoTemporary) {
  // Keeps this process alive if it writes to the fifo after the tool has died.
  std::signal(SIGPIPE, SIG_IGN);
  const auto big = makeBmp({.width = 1000, .height = 1000, .topDown = true, .pixel = noisePixel});
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    const fs::path dir = testTempDir() / ("signal" + std::to_string(sig));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path fifo = dir / "in.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path old = dir / "old.h";
    std::ofstream(old) << "old\n";

    // Started before the fifo is opened for writing, since that open blocks until the tool opens
    // the read end.
    const pid_t pid = start({.args = {"-o", old.string(), fifo.string()}});
    const int feed = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    // Only half the picture is sent, so the tool cannot finish and is still running when the
    // signal comes.
    const std::size_t half = big.size() / 2;
    ASSERT_EQ(::write(feed, big.data(), half), static_cast<ssize_t>(half));
    // Wait until the tool has its temporary file open in that folder.
    bool writing = false;
    // Polls the tool's descriptors every 10 ms for up to 20 seconds.
    for (int i = 0; i < 2000 && !writing; ++i) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const auto target = fs::read_symlink(entry.path(), error).string();
        // Any open descriptor leading into the case folder, other than the fifo, counts as the
        // file being written.
        if (target.starts_with(dir.string()) && target != fifo.string()) writing = true;
      }
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(writing) << "the tool never opened its temporary file";
    ::kill(pid, sig);
    const Finished done = finish(pid);
    ::close(feed);
    EXPECT_EQ(done.signal, sig) << "status " << done.status << ": " << done.err;
    EXPECT_EQ(readTextFile(old), "old\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Exactly the fifo and the old file remain: no temporary and no new output.
    EXPECT_EQ(names, (std::vector<std::string>{"in.fifo", "old.h"}));
  }
}

// --- every kind of input -----------------------------------------------------

// A picture over a megabyte, stored bottom-up with padded rows, so that a
// pipe has to spool it and a file is read in several pieces.
TEST(Input, EveryKindOfInputGivesTheSameText) {
  std::signal(SIGPIPE, SIG_IGN);
  const auto bytes = makeBmp({.width = 701, .height = 600, .pixel = noisePixel});
  const auto path = writeTempFile("big.bmp", bytes);
  const Finished byPath = run({.args = {path.string()}});
  ASSERT_EQ(byPath.status, 0) << byPath.err;
  // rfind at position 0 tests that the text starts with this header.
  ASSERT_EQ(byPath.out.rfind("// Image 701px * 600px.\n", 0), 0u);

  // A pipe fed by a thread, handed to the tool as `fd`.
  auto withPipe = [&](const std::function<Launch(int fd)>& launch) {
    int fds[2];
    // O_CLOEXEC keeps the write end out of the tool; a copy held there would keep the pipe open
    // forever. The parent closes its read end once the tool has started, leaving the tool as the
    // only reader.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::thread writer([fd = fds[1], &bytes] { writeAllThenClose(fd, bytes); });
    const pid_t pid = start(launch(fds[0]));
    ::close(fds[0]);
    const Finished done = finish(pid);
    writer.join();
    return done;
  };
  struct Case {
    const char* name;
    std::function<Finished()> run;
  };
  const Case cases[] = {
      {"a file on standard input", [&] { return run({.args = {"-"}, .stdinPath = path.string()}); }},
      {"a pipe on standard input", [&] { return withPipe([](int fd) { return Launch{.args = {"-"}, .stdinFd = fd}; }); }},
      {"a pipe named by a path", [&] {
         // The pipe's read end becomes descriptor 3, which the tool opens by the path /dev/fd/3.
         return withPipe([](int fd) { return Launch{.args = {"/dev/fd/3"}, .extraFd = fd}; });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Finished done = c.run();
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_TRUE(done.out == byPath.out) << "the texts differ";
  }
}

// /proc gives its files a size of 0 although they have content. The tool's
// own /proc/self/environ is its environment, which we choose: a picture,
// split at its zero bytes.
TEST(Input, AProcFileOfSizeZeroIsReadToItsEnd) {
  const auto bytes = makeBmp({.width = 50, .height = 40, .pixel = noisePixel});
  // Environment strings cannot hold zero bytes, so each zero byte ends one string. An empty string
  // stands for two zeros in a row. The kernel's copy ends each string with a zero, giving the
  // picture's bytes back exactly. With a last byte of zero, nothing is left over in current.
  ASSERT_EQ(bytes.back(), std::byte{0});  // the padding of the last row ends the last string
  std::vector<std::string> environment;
  std::string current;
  for (const std::byte b : bytes) {
    if (b == std::byte{0}) {
      environment.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(b);
    }
  }
  const Finished byPath = run({.args = {writeTempFile("env.bmp", bytes).string()}});
  ASSERT_EQ(byPath.status, 0);
  // The tool reads its own environment, which is exactly the list built above.
  const Finished fromProc = run({.args = {"/proc/self/environ"}, .environment = environment});
  EXPECT_EQ(fromProc.status, 0) << fromProc.err;
  EXPECT_TRUE(fromProc.out == byPath.out) << "the texts differ";

  // A /proc file with text content must be refused with this exact message, not read as a picture.
  const Finished notAPicture = run({.args = {"/proc/cpuinfo"}});
  EXPECT_EQ(notAPicture.status, 1);
  EXPECT_EQ(notAPicture.err, "bmp565: /proc/cpuinfo: not a BMP file\n");
}

// --- AtomicFile itself, with both kinds of temporary file --------------------

std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const char* describe(AtomicFile::Temporary temporary) {
  return temporary == AtomicFile::Temporary::Named ? "named temporary file" : "unnamed temporary file";
}

// An ASSERT inside a void helper ends only this helper, not the test that called it.
void writeAll(int fd, const std::string& text) { ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())); }

TEST(AtomicFile, AnUncommittedFileLeavesNothing) {
  for (const auto temporary : {AtomicFile::Temporary::Unnamed, AtomicFile::Temporary::Named}) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(std::string(describe(temporary)) + (replace ? ", replacing" : ", new"));
      // Named after the kind of temporary and whether a file is replaced, so each of the four
      // combinations gets its own folder.
      const fs::path dir = testTempDir() / (std::to_string(static_cast<int>(temporary)) + (replace ? "r" : "n"));
      fs::remove_all(dir);
      fs::create_directories(dir);
      const fs::path target = dir / "out.h";
      if (replace) std::ofstream(target) << "old\n";
      const auto before = listing(dir);
      {
        OutputTarget resolved;
        ASSERT_EQ(resolveOutput(target.string(), resolved), 0);
        AtomicFile file;
        ASSERT_EQ(file.open(resolved, temporary), 0);
        writeAll(file.fd(), "new text\n");
      }
      EXPECT_EQ(listing(dir), before);
      if (replace) {
        EXPECT_EQ(readTextFile(target), "old\n");
      }

      OutputTarget resolved;
      ASSERT_EQ(resolveOutput(target.string(), resolved), 0);
      AtomicFile file;
      ASSERT_EQ(file.open(resolved, temporary), 0);
      writeAll(file.fd(), "new text\n");
      ASSERT_EQ(file.commit(), 0);
      EXPECT_EQ(readTextFile(target), "new text\n");
      EXPECT_EQ(listing(dir), std::vector<std::string>{"out.h"});
    }
  }
}

TEST(AtomicFile, PermissionsOfNewAndReplacedFiles) {
  for (const auto temporary : {AtomicFile::Temporary::Unnamed, AtomicFile::Temporary::Named}) {
    for (const mode_t mask : {022u, 077u, 002u}) {
      SCOPED_TRACE(std::string(describe(temporary)) + ", umask " + std::to_string(mask));
      const fs::path target = testTempDir() / "mode.h";
      fs::remove(target);
      // The mask is in force only around open, where the temporary file is created. It is restored
      // before any assertion can end the test with the process mask still changed.
      const mode_t oldMask = ::umask(mask);
      OutputTarget resolved;
      ASSERT_EQ(resolveOutput(target.string(), resolved), 0);
      AtomicFile file;
      const int opened = file.open(resolved, temporary);
      ::umask(oldMask);
      ASSERT_EQ(opened, 0);
      ASSERT_EQ(file.commit(), 0);
      EXPECT_EQ(static_cast<mode_t>(fs::status(target).permissions()), 0666 & ~mask);

      // The same AtomicFile object is opened again after its commit. An existing target at 0640
      // must keep that mode whatever the mask.
      fs::permissions(target, static_cast<fs::perms>(0640));
      ASSERT_EQ(resolveOutput(target.string(), resolved), 0);
      ASSERT_EQ(file.open(resolved, temporary), 0);
      ASSERT_EQ(file.commit(), 0);
      EXPECT_EQ(static_cast<mode_t>(fs::status(target).permissions()), 0640u);
    }
  }
}

// A named temporary file (where the file system has no unnamed ones) is
// removed when a signal ends the program, which then dies by that signal.
TEST(AtomicFile, ANamedTemporaryFileGoesWithASignal) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    const fs::path dir = testTempDir() / std::to_string(sig);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path target = dir / "out.h";
    std::ofstream(target) << "old\n";
    // Forked so that raise ends only the child. The parent then inspects the folder.
    const pid_t pid = ::fork();
    if (pid == 0) {
      OutputTarget resolved;
      AtomicFile file;
      // Exit codes 10 to 12 tell which step failed before the signal. 13 means raise returned and
      // the program was not ended.
      if (resolveOutput(target.string(), resolved) != 0 || file.open(resolved, AtomicFile::Temporary::Named) != 0)
        ::_exit(10);
      if (::write(file.fd(), "partial", 7) != 7) ::_exit(11);
      bool named = false;
      // A named temporary is visible in the folder under the ".bmp565-" prefix. Without one, there
      // would be nothing for the signal handling to remove.
      for (const auto& entry : fs::directory_iterator(dir)) named |= entry.path().filename().string().starts_with(".bmp565-");
      if (!named) ::_exit(12);
      ::raise(sig);
      ::_exit(13);
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    // Dying by the signal, rather than exiting, is part of what is required.
    ASSERT_TRUE(WIFSIGNALED(raw)) << "exit status " << WEXITSTATUS(raw);
    EXPECT_EQ(WTERMSIG(raw), sig);
    EXPECT_EQ(listing(dir), std::vector<std::string>{"out.h"});
    EXPECT_EQ(readTextFile(target), "old\n");
  }
}

}  // namespace
}  // namespace bmp565::testing
