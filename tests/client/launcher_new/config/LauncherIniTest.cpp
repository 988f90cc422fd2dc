/*
 * Tests how ReadLauncherIni fills LauncherIniSettings from launcher.ini and writes the file back.
 * Each test rebuilds the "ini" folder with FreshDir and copies a fixture into it, so no test
 * depends on a file another test left. Missing keys get defaults and are written back, but the
 * file is rewritten only when a key is missing or differs. Values are read as stored and cut to
 * fit their buffer. IsStorableAddress and WriteLauncherIniAddress refuse addresses with control
 * characters or no room left.
 */
#include <gtest/gtest.h>

#include "LauncherIni.h"
#include "LauncherTestUtil.h"

using LauncherCfg::LauncherIniSettings;
using LauncherCfg::ReadLauncherIni;
using launchertest::CopyFixture;
using launchertest::FreshDir;
using testsupport::ReadFileBytes;

namespace {

// Relative to the working directory: the same file that FreshDir("ini") and
// ReadFileBytes("ini/launcher.ini") reach.
const char kPath[] = ".\\ini\\launcher.ini";

// The size guard comes first so that s.size() - tail.size() cannot wrap when s is shorter. For
// example, "abc" and "bc": 3 >= 2, and comparing from index 1 matches.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(LauncherIni, MissingKeysGetTheirDefaultsAndAreWrittenBack) {
  // With the empty source nothing is copied, so the reader starts with no file at all and must
  // create it.
  for (const char* source : {"", "empty.ini", "partial.ini"}) {
    FreshDir("ini");
    if (*source != '\0') {
      ASSERT_TRUE(CopyFixture(std::string("ini/") + source, "ini/launcher.ini"));
    }
    LauncherIniSettings s;
    ReadLauncherIni(kPath, &s);
    EXPECT_EQ("LauncherCfg\\LauncherCfg.xml", s.launcherCfg) << source;
    // Only partial.ini carries its own URL. The other sources get the default, and only its tail
    // is checked.
    std::string url = std::string(source) == "partial.ini" ? "http://127.0.0.1:18080/sl" : "/zarngameindex/serverlist/serverlist";
    EXPECT_TRUE(EndsWith(s.url, url)) << s.url;
    EXPECT_TRUE(EndsWith(s.backUrl, "/zarngameindex/serverlist/serverlist")) << s.backUrl;
    EXPECT_TRUE(EndsWith(s.microClientUrl, "/zarngameindex/zarnmicroclient/")) << s.microClientUrl;
    EXPECT_TRUE(EndsWith(s.browser, "/load/pclauncher")) << s.browser;

    // The file now holds all five keys; a second start reads the same.
    std::string text = ReadFileBytes("ini/launcher.ini");
    for (const char* key : {"LauncherCfg=", "URL=", "BackURL=", "MicroClientURL=", "browser="})
      EXPECT_NE(std::string::npos, text.find(key)) << source << " " << key;
    // The file keeps the micro-client address without its trailing slash, although
    // s.microClientUrl above ends with one.
    EXPECT_EQ(std::string::npos, text.find("zarnmicroclient/")) << "the slash stays in memory";
    LauncherIniSettings again;
    // The second read passes false as its third argument. It must still give the same values and
    // leave the file byte for byte as the first read wrote it.
    ReadLauncherIni(kPath, &again, false);
    EXPECT_EQ(s.url, again.url);
    EXPECT_EQ(s.backUrl, again.backUrl);
    EXPECT_EQ(s.microClientUrl, again.microClientUrl);
    EXPECT_EQ(s.browser, again.browser);
    EXPECT_EQ(text, ReadFileBytes("ini/launcher.ini"));
  }
  // The last source in the loop was partial.ini. Its keep=1 line, outside the keys the reader
  // manages, must survive the rewrite.
  EXPECT_NE(std::string::npos, ReadFileBytes("ini/launcher.ini").find("keep=1"));  // other sections stay
}

// A rewrite cut by a power loss can leave the file empty: a start that
// finds every key as it keeps it writes nothing, neither bytes nor time.
TEST(LauncherIni, StartWritesOnlyKeysThatAreMissingOrDiffer) {
  // kept says whether the first start leaves the file alone. quoted.ini has every key as the
  // reader would write it, while nobrowser.ini lacks browser= and so must be written.
  const struct {
    const char* source;
    bool kept;  // at the first start; the second keeps every file
  } cases[] = {{"quoted.ini", true}, {"nobrowser.ini", false}};
  for (const auto& c : cases) {
    FreshDir("ini");
    ASSERT_TRUE(CopyFixture(std::string("ini/") + c.source, "ini/launcher.ini"));
    for (bool first : {true, false}) {
      SCOPED_TRACE(std::string(c.source) + (first ? " first start" : " second start"));
      const std::string before = ReadFileBytes("ini/launcher.ini");
      // The old write time shows afterwards whether any write touched the file, even one that
      // wrote the same bytes back.
      ASSERT_TRUE(testsupport::SetOldWriteTime("ini/launcher.ini"));
      LauncherIniSettings s;
      ReadLauncherIni(kPath, &s);
      // nobrowser.ini gets the default browser address, not this one.
      EXPECT_EQ("http://127.0.0.1:18082/load/pclauncher" == s.browser, c.source != std::string("nobrowser.ini"));
      // On the second start both files already hold every key, so neither the bytes nor the time
      // may change.
      EXPECT_EQ(c.kept || !first, before == ReadFileBytes("ini/launcher.ini"));
      EXPECT_EQ(c.kept || !first, testsupport::HasOldWriteTime("ini/launcher.ini"));
    }
    EXPECT_NE(std::string::npos, ReadFileBytes("ini/launcher.ini").find("browser="));
  }
}

TEST(LauncherIni, StoredValuesAreReadAsTheyStand) {
  FreshDir("ini");
  ASSERT_TRUE(CopyFixture("ini/full.ini", "ini/launcher.ini"));
  LauncherIniSettings s;
  ReadLauncherIni(kPath, &s);
  EXPECT_EQ("http://127.0.0.1:18080/zarngameindex/serverlist/serverlist", s.url);
  EXPECT_EQ("http://127.0.0.1:18081/zarngameindex/serverlist/serverlist", s.backUrl);
  EXPECT_EQ("http://127.0.0.1:18080/zarngameindex/zarnmicroclient/", s.microClientUrl);
  EXPECT_EQ("http://127.0.0.1:18082/load/pclauncher", s.browser);

  // A value longer than its 512-byte buffer is cut, never overrun.
  ASSERT_TRUE(CopyFixture("ini/long.ini", "ini/launcher.ini"));
  ReadLauncherIni(kPath, &s);
  // 511 characters plus the terminating NUL fill the 512-byte buffer.
  EXPECT_EQ(511u, s.url.size());
  EXPECT_EQ(0u, s.url.find("http://127.0.0.1/aaaa"));
}

TEST(LauncherIni, DownloadedAddressWithControlCharactersIsRefused) {
  struct Case {
    std::string address;
    bool storable;
  } cases[] = {
      {"http://127.0.0.1/micro", true},
      {"http://127.0.0.1/中文", true},
      {"", true},
      {std::string(510, 'a'), true},
      {std::string(511, 'a'), false},  // no room for the "/" in 512 bytes
      {"http://a/\r\nURL=http://evil", false},
      {"http://a/\nx", false},
      {"http://a/\tx", false},
      {"http://a/\x7fx", false},
  };
  // CR, LF, tab and DEL are refused. 510 characters pass because the appended "/" makes 511, which
  // with the NUL is exactly 512 bytes.
  for (const Case& c : cases) EXPECT_EQ(c.storable, LauncherCfg::IsStorableAddress(c.address.c_str())) << c.address;
  // A null address is refused rather than read.
  EXPECT_FALSE(LauncherCfg::IsStorableAddress(nullptr));

  FreshDir("ini");
  ASSERT_TRUE(CopyFixture("ini/full.ini", "ini/launcher.ini"));
  std::string before = ReadFileBytes("ini/launcher.ini");
  testsupport::ReportCapture reports;
  // A CR LF in the value would start a new line, here one setting URL. The write is refused, the
  // file stays byte-identical, and exactly one report is raised.
  EXPECT_FALSE(LauncherCfg::WriteLauncherIniAddress(kPath, "MicroClientURL", "http://a/\r\nURL=http://evil"));
  EXPECT_EQ(before, ReadFileBytes("ini/launcher.ini"));
  EXPECT_EQ(1u, reports.Count());
  EXPECT_TRUE(LauncherCfg::WriteLauncherIniAddress(kPath, "MicroClientURL", "http://127.0.0.1/m"));
  LauncherIniSettings s;
  ReadLauncherIni(kPath, &s, false);
  // The stored value has no slash; the read adds it in memory.
  EXPECT_EQ("http://127.0.0.1/m/", s.microClientUrl);
}
