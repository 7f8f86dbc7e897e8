#include "production/preferences_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

class PreferencesFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orv_prefs_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  // Gives the owner all permissions back before remove_all, so the directory can be cleared
  // whatever a test changed in it.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }

  std::string PathOf(const char* name) const { return (dir / name).string(); }

  void Put(const char* name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
  }

  std::string Get(const char* name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Only the files the test made itself, i.e. no temporaries left behind.
  size_t FileCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {}));
  }

  fs::path dir;
};

// ---- path and section ----

TEST(PreferencesFilePathTest, PathRules) {
  // Worked limits: ".\\" plus 300 a's is cut to 255 characters in all, which leaves 253 a's and no
  // room for .ini. With 250 a's the path is 252 characters, adding .ini makes 256, and the cut to
  // 255 gives ".in". A dot only in a directory name ("setup.d") is not an extension, so .ini is
  // still added, while "conf.v2" and "station.cfg" keep theirs.
  struct Case {
    std::string name;
    std::string path;
  } cases[] = {
      {"global", ".\\global.ini"},
      {"global.ini", ".\\global.ini"},
      {"conf.v2", ".\\conf.v2"},
      {"C:\\setup\\station", "C:\\setup\\station.ini"},
      {"C:\\setup.d\\station", "C:\\setup.d\\station.ini"},
      {"C:\\setup\\station.cfg", "C:\\setup\\station.cfg"},
      {"/etc/orv.d/station", "/etc/orv.d/station.ini"},
      {"sub/global.ini", "sub/global.ini"},
      // Cut to 255 characters before ".ini" is added within the same limit.
      {std::string(300, 'a'), ".\\" + std::string(253, 'a')},
      {std::string(250, 'a'), ".\\" + std::string(250, 'a') + ".in"},
      {"C:\\" + std::string(300, 'b'), "C:\\" + std::string(252, 'b')},
  };
  // A new object for each case, so no earlier SetFile can carry over.
  for (const Case& c : cases) {
    PreferencesFile prefs;
    prefs.SetFile(c.name.c_str());
    EXPECT_EQ(prefs.GetPath(), c.path) << c.name;
  }
}

// Messages name the file as this system writes paths, not with the
// backslashes of the layout's path rules.
TEST(PreferencesFilePathTest, HostPathUsesThisSystemsSeparators) {
  const std::pair<const char*, const char*> cases[] = {
      {"bom", "./bom.ini"},
      {"C:\\setup\\station", "C:/setup/station.ini"},
      {"/etc/orv.d/station", "/etc/orv.d/station.ini"},
  };
  // HostPath turns each backslash into '/', so the added ".\\" prefix shows as "./".
  for (const auto& [name, host] : cases) EXPECT_EQ(PreferencesFile(name, "S").HostPath(), host) << name;
}

TEST(PreferencesFilePathTest, FieldsAreIndependentAndNullChangesNothing) {
  PreferencesFile empty;
  EXPECT_EQ(empty.GetPath(), "");
  EXPECT_EQ(empty.GetSection(), "");

  PreferencesFile prefs("global", "Diag");
  EXPECT_EQ(prefs.GetPath(), ".\\global.ini");
  EXPECT_EQ(prefs.GetSection(), "Diag");
  prefs.SetSection("Other");
  EXPECT_EQ(prefs.GetPath(), ".\\global.ini");
  prefs.SetFile("station");
  EXPECT_EQ(prefs.GetSection(), "Other");
  // A null argument leaves each field as it was, so station.ini and Other remain.
  prefs.SetFile(nullptr);
  prefs.SetSection(nullptr);
  EXPECT_EQ(prefs.GetPath(), ".\\station.ini");
  EXPECT_EQ(prefs.GetSection(), "Other");

  // A null file name in the constructor leaves the path empty while the section is still set.
  PreferencesFile partial(nullptr, "Diag");
  EXPECT_EQ(partial.GetPath(), "");
  EXPECT_EQ(partial.GetSection(), "Diag");

  // A section name is cut to 254 characters.
  prefs.SetSection(std::string(300, 's').c_str());
  EXPECT_EQ(prefs.GetSection(), std::string(254, 's'));
}

// ---- reading ----

const char kSample[] =
    "; station settings\n"
    "Orphan=before any section\n"
    "[Diag]\n"
    "R51Image=r51.bin\n"
    "  R83Image =  r83 v2.bin  \n"
    "Quoted=\"  padded  \"\n"
    "Single='x'\n"
    "Empty=\n"
    "Count=12abc\n"
    "Letters=abc\n"
    "Negative= -7\n"
    "Huge=99999999999\n"
    "Tiny=-99999999999\n"
    "Long=0000000000000000000000001\n"
    "dup=first\n"
    "DUP=second\n"
    ";Commented=yes\n"
    "NoEquals\n"
    "\n"
    "[ other ]\n"
    "R51Image=other.bin\n"
    "[diag]\n"
    "Late=in a second Diag section\n";

// Worked from kSample: spaces around the key and value go but inner ones stay ("r83 v2.bin");
// double quotes keep the padding inside them, while single quotes are stripped; "[ other ]"
// matches "other"; of dup and DUP, the first wins.
TEST_F(PreferencesFileTest, ReadStringLookups) {
  Put("s.ini", kSample);
  // ok is true when a value or a non-empty default was found. An empty or null default gives
  // false, and so does a key present with an empty value, even when a default is set.
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    bool ok;
    const char* out;  // "<unchanged>" when the out string must keep its value
  } cases[] = {
      {"Diag", "R51Image", "", true, "r51.bin"},
      {"DIAG", "r51image", "", true, "r51.bin"},  // names ignore case
      {"Diag", "R83Image", "", true, "r83 v2.bin"},
      {"Diag", "Quoted", "", true, "  padded  "},
      {"Diag", "Single", "", true, "x"},
      {"Diag", "dup", "", true, "first"},
      {"other", "R51Image", "", true, "other.bin"},
      {"Diag", "Missing", "fallback", true, "fallback"},
      {"Diag", "Missing", "", false, "<unchanged>"},
      {"Diag", "Missing", nullptr, false, "<unchanged>"},
      {"Diag", "Empty", "fallback", false, "<unchanged>"},  // present but empty
      {"Diag", "Commented", "", false, "<unchanged>"},
      {"Diag", "NoEquals", "", false, "<unchanged>"},
      {"Diag", "Orphan", "", false, "<unchanged>"},
      {"Diag", "Late", "", false, "<unchanged>"},  // only the first Diag section counts
      {"Nowhere", "R51Image", "", false, "<unchanged>"},
      {"Nowhere", "R51Image", "dflt", true, "dflt"},
  };
  for (const Case& c : cases) {
    PreferencesFile prefs(PathOf("s.ini").c_str(), c.section);
    std::string out = "<unchanged>";
    EXPECT_EQ(prefs.ReadString(c.key, out, c.def), c.ok) << c.section << "/" << c.key;
    EXPECT_EQ(out, c.out) << c.section << "/" << c.key;
  }
  PreferencesFile prefs(PathOf("s.ini").c_str(), "Diag");
  std::string out = "kept";
  // A null key is refused without touching out, even when a default is given.
  EXPECT_FALSE(prefs.ReadString(nullptr, out, "dflt"));
  EXPECT_EQ(out, "kept");
}

// Conversion reads an optional sign and leading digits after spaces: "12abc" gives 12, and "abc"
// gives 0 yet still succeeds. Out-of-range values clamp to INT_MAX or INT_MIN. "Long" is 24 zeros
// and then a 1, so the 24 characters read give 0.
TEST_F(PreferencesFileTest, ReadIntConversions) {
  Put("s.ini", kSample);
  PreferencesFile prefs(PathOf("s.ini").c_str(), "Diag");
  struct Case {
    const char* key;
    bool withDefault;
    bool ok;
    int out;
  } cases[] = {
      {"Count", false, true, 12},
      {"Letters", false, true, 0},
      {"Negative", false, true, -7},
      {"Huge", false, true, INT_MAX},
      {"Tiny", false, true, INT_MIN},
      {"Long", false, true, 0},  // only the first 24 characters are read
      {"Missing", true, true, 5},
      {"Missing", false, false, -99},
      {"Empty", true, false, -99},
      {"Empty", false, false, -99},
  };
  for (const Case& c : cases) {
    int out = -99;
    // A missing key with default 5 returns true and 5; an empty value returns false even with a
    // default, leaving -99.
    bool ok = c.withDefault ? prefs.ReadInt(c.key, out, 5) : prefs.ReadInt(c.key, out);
    EXPECT_EQ(ok, c.ok) << c.key;
    EXPECT_EQ(out, c.out) << c.key;
  }
  int out = 0;
  // INT_MIN is taken as a default like any other value.
  EXPECT_TRUE(prefs.ReadInt("Missing", out, INT_MIN));
  EXPECT_EQ(out, INT_MIN);
}

TEST_F(PreferencesFileTest, ReadStringReturnsAtMost255Characters) {
  Put("s.ini", "[Diag]\nLong=" + std::string(300, 'v') + "\n");
  PreferencesFile prefs(PathOf("s.ini").c_str(), "Diag");
  std::string out;
  ASSERT_TRUE(prefs.ReadString("Long", out, ""));
  // A stored value and a default are both cut to 255 characters.
  EXPECT_EQ(out, std::string(255, 'v'));
  std::string def(300, 'd');
  ASSERT_TRUE(prefs.ReadString("Missing", out, def.c_str()));
  EXPECT_EQ(out, std::string(255, 'd'));
}

TEST_F(PreferencesFileTest, MissingFileReadsLikeMissingKey) {
  PreferencesFile prefs(PathOf("absent.ini").c_str(), "Diag");
  EXPECT_FALSE(prefs.FileExists());
  std::string out = "kept";
  EXPECT_FALSE(prefs.ReadString("Key", out, ""));
  EXPECT_EQ(out, "kept");
  // A missing file reads like a missing key: false with an empty default, and the default itself
  // when one is given.
  EXPECT_TRUE(prefs.ReadString("Key", out, "dflt"));
  EXPECT_EQ(out, "dflt");
  int n = 0;
  EXPECT_TRUE(prefs.ReadInt("Key", n, 5));
  EXPECT_EQ(n, 5);

  // A directory is not a settings file.
  fs::create_directory(dir / "sub.ini");
  PreferencesFile directory(PathOf("sub.ini").c_str(), "Diag");
  EXPECT_FALSE(directory.FileExists());
  Put("here.ini", "");
  // FileExists applies the same path rules, so "here" finds here.ini.
  EXPECT_TRUE(PreferencesFile(PathOf("here").c_str(), "Diag").FileExists());
}

TEST_F(PreferencesFileTest, PlainNameIsLookedForInTheCurrentDirectory) {
  Put("global.ini", "[Diag]\nR51Image=r51.bin\n");
  // Results are held in locals so the working directory is restored before any check runs; Get
  // uses the absolute fixture path either way.
  fs::path previous = fs::current_path();
  fs::current_path(dir);
  PreferencesFile prefs("global", "Diag");
  std::string out;
  bool found = prefs.ReadString("R51Image", out, "");
  bool exists = prefs.FileExists();
  bool wrote = prefs.WriteString("R83Image", "r83.bin");
  fs::current_path(previous);
  EXPECT_TRUE(found);
  EXPECT_EQ(out, "r51.bin");
  EXPECT_TRUE(exists);
  EXPECT_TRUE(wrote);
  // The added key goes right after the section's last key and uses the file's LF endings.
  EXPECT_EQ(Get("global.ini"), "[Diag]\nR51Image=r51.bin\nR83Image=r83.bin\n");
}

// ---- writing ----

TEST_F(PreferencesFileTest, WriteCreatesFileSectionAndKey) {
  PreferencesFile prefs(PathOf("new.ini").c_str(), "Diag");
  ASSERT_TRUE(prefs.WriteString("R51Image", "r51.bin"));
  // A file that did not exist starts with the section header and uses LF line endings.
  EXPECT_EQ(Get("new.ini"), "[Diag]\nR51Image=r51.bin\n");
  ASSERT_TRUE(prefs.WriteInt("Retries", -42));
  int n = 0;
  ASSERT_TRUE(prefs.ReadInt("Retries", n));
  EXPECT_EQ(n, -42);
  EXPECT_EQ(Get("new.ini"), "[Diag]\nR51Image=r51.bin\nRetries=-42\n");
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(PreferencesFileTest, WriteChangesOnlyTheLineOfTheKey) {
  const std::string before =
      "; header comment\r\n"
      "[Other]\r\n"
      "Key = untouched\r\n"
      "\r\n"
      "[diag]\r\n"
      "  Key = old value\r\n"
      "Next=1\r\n"
      "; trailing comment\r\n"
      "[Last]\r\n"
      "X=y";  // no final line break
  Put("c.ini", before);
  PreferencesFile prefs(PathOf("c.ini").c_str(), "Diag");

  ASSERT_TRUE(prefs.WriteString("KEY", "new"));
  std::string expected = before;
  // 17 is the length of "  Key = old value". Only the value changes: the indentation, the spaces
  // around '=' and the file's CRLF endings all stay.
  expected.replace(expected.find("  Key = old value"), 17, "  Key = new");
  EXPECT_EQ(Get("c.ini"), expected);

  // A new key goes after the section's last key, in the file's line ending style.
  ASSERT_TRUE(prefs.WriteString("Added", "2"));
  // The trailing comment belongs to no key, so Added lands before it.
  expected.insert(expected.find("; trailing"), "Added=2\r\n");
  EXPECT_EQ(Get("c.ini"), expected);

  // A key in the last, unterminated line.
  PreferencesFile last(PathOf("c.ini").c_str(), "Last");
  ASSERT_TRUE(last.WriteString("X", "z"));
  // The unterminated last line is rewritten in place and still gets no line break.
  expected.back() = 'z';
  EXPECT_EQ(Get("c.ini"), expected);
  ASSERT_TRUE(last.WriteString("W", "1"));
  // Adding a key after that line first ends it with CRLF.
  expected += "\r\nW=1\r\n";
  EXPECT_EQ(Get("c.ini"), expected);

  // A new section is appended after a blank line.
  PreferencesFile fresh(PathOf("c.ini").c_str(), "Fresh");
  ASSERT_TRUE(fresh.WriteString("K", "v"));
  // The blank line and the new section use CRLF like the rest of the file.
  expected += "\r\n[Fresh]\r\nK=v\r\n";
  EXPECT_EQ(Get("c.ini"), expected);
  EXPECT_EQ(FileCount(), 1u);
}

// Editors on Windows save with a UTF-8 byte-order mark before the first line.
TEST_F(PreferencesFileTest, AByteOrderMarkIsNoPartOfTheFirstLineAndIsKept) {
  const std::string mark = "\xEF\xBB\xBF";
  // In the second case the first line, behind the mark, is a key outside any section. Reading and
  // writing reach only the key in [MAC Pool], and rfind changes only that last "55".
  const std::pair<std::string, const char*> cases[] = {
      {mark + "[MAC Pool]\r\nNext Address=00:11:22:33:44:55\r\n", "MAC Pool"},
      {mark + "Next Address=00:11:22:33:44:55\n[MAC Pool]\nNext Address=00:11:22:33:44:55\n", "MAC Pool"},
  };
  for (const auto& [text, section] : cases) {
    Put("bom.ini", text);
    PreferencesFile prefs(PathOf("bom.ini").c_str(), section);
    std::string value;
    EXPECT_TRUE(prefs.ReadString("Next Address", value, "")) << text;
    EXPECT_EQ(value, "00:11:22:33:44:55");
    ASSERT_TRUE(prefs.WriteString("Next Address", "00:11:22:33:44:56"));
    std::string expected = text;
    expected.replace(expected.rfind("55"), 2, "56");
    EXPECT_EQ(Get("bom.ini"), expected);
  }
}

// Keys of several sections in one replacement of the file, so that a crash
// cannot leave one of them stored without the others.
TEST_F(PreferencesFileTest, SeveralKeysAreStoredInOneWrite) {
  Put("m.ini", "[Pool]\nNext=1\n\n[Gone]\nOld=x\n");
  PreferencesFile prefs(PathOf("m.ini").c_str(), "Pool");
  // The empty value deletes Old but keeps the [Gone] header; the new section [Taken] is appended
  // after a blank line.
  ASSERT_TRUE(prefs.WriteStrings({{"Pool", "Next", "2"}, {"Taken", "1", "yes"}, {"Gone", "Old", ""}}));
  EXPECT_EQ(Get("m.ini"), "[Pool]\nNext=2\n\n[Gone]\n\n[Taken]\n1=yes\n");
  EXPECT_EQ(FileCount(), 1u);
  // A key containing '=' cannot be stored, and so Next=3 is not stored either.
  EXPECT_FALSE(prefs.WriteStrings({{"Pool", "Next", "3"}, {"Taken", "bad=key", "v"}}));
  EXPECT_EQ(Get("m.ini"), "[Pool]\nNext=2\n\n[Gone]\n\n[Taken]\n1=yes\n") << "one unstorable change stores none";
}

TEST_F(PreferencesFileTest, EmptyValueDeletesTheKey) {
  const std::string before = "[Diag]\nA=1\nKey=x\nB=2\nkey=dup\n[Other]\nKey=stays\n";
  Put("d.ini", before);
  PreferencesFile prefs(PathOf("d.ini").c_str(), "Diag");
  // Deletion removes every line of the key in the section, in any case (here Key and key), and
  // leaves [Other] untouched.
  ASSERT_TRUE(prefs.WriteString("Key", ""));
  EXPECT_EQ(Get("d.ini"), "[Diag]\nA=1\nB=2\n[Other]\nKey=stays\n");
  std::string out = "kept";
  EXPECT_FALSE(prefs.ReadString("Key", out, ""));
  EXPECT_EQ(out, "kept");

  // A null value deletes just as an empty one does.
  ASSERT_TRUE(prefs.WriteString("A", nullptr));
  EXPECT_EQ(Get("d.ini"), "[Diag]\nB=2\n[Other]\nKey=stays\n");

  // Deleting what is not there succeeds and creates nothing.
  PreferencesFile absent(PathOf("none.ini").c_str(), "Diag");
  EXPECT_TRUE(absent.WriteString("Key", ""));
  EXPECT_FALSE(absent.FileExists());
}

TEST_F(PreferencesFileTest, ValuesReadBackAsWritten) {
  PreferencesFile prefs(PathOf("r.ini").c_str(), "Diag");
  // Padding, quotes, a lone quote, '=', ';' and a bracketed value must all get past the trimming
  // and unquoting that ReadStringLookups shows.
  for (const char* value : {"plain", "  padded  ", "\"quoted\"", "'single'", "\"", "a=b;c",
                            "[not a section]"}) {
    ASSERT_TRUE(prefs.WriteString("Key", value)) << value;
    std::string out;
    ASSERT_TRUE(prefs.ReadString("Key", out, "")) << value;
    EXPECT_EQ(out, value);
  }
}

TEST_F(PreferencesFileTest, UnstorableNamesAndValuesAreRefused) {
  const std::string before = "[Diag]\nKey=1\n";
  Put("u.ini", before);
  PreferencesFile prefs(PathOf("u.ini").c_str(), "Diag");
  // A line break in a value could start a new section when stored, so both LF and CR are refused.
  EXPECT_FALSE(prefs.WriteString("Key", "1\n[Evil]\nKey=2"));
  EXPECT_FALSE(prefs.WriteString("Key", "carriage\rreturn"));
  // None of these keys could be read back as the same key: an empty key, one holding '=', outer
  // spaces, a leading '[', ';' or '#', or a line break.
  for (const char* key : {"", "a=b", " Key", "Key ", "[Key", ";Key", "#Key", "K\ney"}) {
    EXPECT_FALSE(prefs.WriteString(key, "v")) << key;
  }
  EXPECT_FALSE(prefs.WriteString(nullptr, "v"));
  // Section names with ']', a line break or a leading space are refused too.
  for (const char* section : {"Di]ag", "Di\nag", " Diag"}) {
    PreferencesFile bad(PathOf("u.ini").c_str(), section);
    EXPECT_FALSE(bad.WriteString("Key", "v")) << section;
  }
  // No refusal may change the file or leave a temporary.
  EXPECT_EQ(Get("u.ini"), before);
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(PreferencesFileTest, FailedWriteLeavesTheOldFileIntact) {
  const std::string before = "[Diag]\nKey=old\n; comment\n[Other]\nX=1\n";
  Put("f.ini", before);
  PreferencesFile prefs(PathOf("f.ini").c_str(), "Diag");

  // The new file cannot grow past 8 bytes: writing the temporary file fails.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 8;
  // SIGXFSZ would end the process once the size limit is passed; with the signal ignored, the
  // write fails with an error instead.
  auto* previousHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit and the handler are restored right after this one call, so later steps and tests
  // write normally.
  bool wrote = prefs.WriteString("Key", "a much longer new value");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(wrote);
  EXPECT_EQ(Get("f.ini"), before);
  EXPECT_EQ(FileCount(), 1u);  // the temporary file is gone
  std::string out;
  ASSERT_TRUE(prefs.ReadString("Key", out, ""));
  EXPECT_EQ(out, "old");
}

TEST_F(PreferencesFileTest, WriteFailsWithoutHarmWhenTheFileCannotBeReplaced) {
  // A directory in the file's place: nothing may be written over it.
  fs::create_directory(dir / "taken.ini");
  PreferencesFile taken(PathOf("taken.ini").c_str(), "Diag");
  // The write is refused, and the directory stays as it was.
  EXPECT_FALSE(taken.WriteString("Key", "v"));
  EXPECT_TRUE(fs::is_directory(dir / "taken.ini"));

  // A directory that does not exist.
  PreferencesFile nowhere(PathOf("missing/dir.ini").c_str(), "Diag");
  EXPECT_FALSE(nowhere.WriteString("Key", "v"));
  // Only taken.ini is in the directory, so the write into a missing directory left nothing behind.
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(PreferencesFileTest, WriteKeepsModeAndFollowsSymbolicLinks) {
  Put("real.ini", "[Diag]\nKey=1\n");
  // Mode 0640, which the replacement must carry over.
  fs::permissions(dir / "real.ini", fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read);
  fs::create_symlink("real.ini", dir / "link.ini");
  PreferencesFile prefs(PathOf("link.ini").c_str(), "Diag");
  // The write goes through the link to real.ini, and the link itself stays a link.
  ASSERT_TRUE(prefs.WriteString("Key", "2"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
  EXPECT_EQ(Get("real.ini"), "[Diag]\nKey=2\n");
  EXPECT_EQ(fs::status(dir / "real.ini").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Two entries, real.ini and the link, with no temporary.
  EXPECT_EQ(FileCount(), 2u);
}

}  // namespace
