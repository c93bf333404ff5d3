// saveTexture: the options the library receives, the files it writes and the
// failures it reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "image_support.h"
#include "service_client.h"
#include "special_nodes.h"

using namespace tavrix_test;
namespace fs = std::filesystem;

namespace {

json savable(uint64_t id, int w, int h, json extra = json::object()) {
  extra["pixels"] = {{"rgba8", toBase64(testPixels(w, h))}};
  return texture(id, w, h, std::move(extra));
}

}  // namespace

TEST(SaveTexture, NeedsAReplayAnOutputPathAndTypedParameters) {
  {
    ServiceClient svc;
    EXPECT_EQ(svc.request("saveTexture", json::array())["error"], json({{"code", -1}, {"message", "No replay active"}}));
  }
  Session s(imagingCapture(json::array({savable(5, 4, 4)})));
  struct Case {
    json params;
    int code;
    std::string message;
  } cases[] = {
      {json::object(), -2, "outputPath is required"},
      {{{"outputPath", ""}, {"mip", "x"}}, -2, "outputPath is required"},
      {{{"outputPath", 3}}, -999, "Exception: [json.exception.type_error.302] type must be string, but is number"},
      // clang-format off
      {{{"outputPath", "a.png"}, {"fileType", "png"}}, -999,
       "Exception: [json.exception.type_error.302] type must be number, but is string"},
      {{{"outputPath", "a.png"}, {"slice", json::array()}}, -999,
       "Exception: [json.exception.type_error.302] type must be number, but is array"},
      // clang-format on
      {json::array(), -999, "Exception: [json.exception.type_error.306] cannot use value() with array"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params.dump());
    EXPECT_EQ(s.request("saveTexture", c.params)["error"], json({{"code", c.code}, {"message", c.message}}));
  }
  EXPECT_TRUE(s.trace("SaveTexture").empty());
}

TEST(SaveTexture, WritesEveryFileTypeTheLibrarySupports) {
  Session s(imagingCapture(json::array({savable(5, 6, 3)})));
  struct Case {
    int fileType;
    const char *name;
    bool decodable;  // by an ordinary image reader
    uintmax_t size;  // when not
  } cases[] = {
      // clang-format off
      {1, "out.png", true, 0}, {2, "out.jpg", true, 0}, {3, "out.bmp", true, 0}, {4, "out.tga", true, 0},
      {5, "out.hdr", true, 0}, {0, "out.dds", false, 128 + 6 * 3 * 4}, {7, "out.raw", false, 6 * 3 * 4},
      // clang-format on
      // The file type is passed on whatever the extension says.
      {3, "looks-like.png", true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = (s.lib.path() / c.name).string();
    json reply = s.request("saveTexture", {{"resourceId", "5"}, {"outputPath", path}, {"fileType", c.fileType}});
    EXPECT_EQ(reply["result"], json({{"path", path}, {"saved", true}}));
    if (c.decodable) {
      Image img = decodeImageFile(path);
      EXPECT_EQ(img.width, 6);
      EXPECT_EQ(img.height, 3);
      if (c.fileType == 1 || c.fileType == 3 || c.fileType == 4) {  // lossless, alpha preserved
        EXPECT_EQ(img.channels, 4);
        EXPECT_TRUE(samePixels(img, 6, 3, testPixels(6, 3)));
      }
    } else {
      EXPECT_EQ(fs::file_size(path), c.size);
    }
  }
  // Without mip and slice the library gets -1 and 0xFFFFFFFF; the alpha is preserved.
  EXPECT_EQ(s.trace("SaveTexture")[0],
            "SaveTexture resource=5 typeCast=0 destType=1 mip=-1 black=0 white=1 mapToArray=0 sampleIndex=4294967295 "
            "slice=4294967295 grid=0 gridWidth=1 cruciform=0 channel=-1 alpha=3 alphaCol=0,0,0,0 jpegQuality=90 path=" +
                (s.lib.path() / "out.png").string() + " -> 0");
  // It saves at whatever event the replay is at.
  EXPECT_TRUE(s.trace("SetFrameEvent").empty());
}

TEST(SaveTexture, PassesMipSliceAndFileTypeOnUnchanged) {
  Session s(imagingCapture(json::array({savable(5, 8, 8, {{"mips", 4}, {"arraySize", 3}})})));
  // A relative path resolves against the working directory: the library's folder after init.
  json reply = s.request("saveTexture", {{"resourceId", 5}, {"outputPath", "sub.png"}, {"mip", 2}, {"slice", 2}});
  EXPECT_EQ(reply["result"], json({{"path", "sub.png"}, {"saved", true}}));
  Image img = decodeImageFile((s.lib.path() / "sub.png").string());
  EXPECT_EQ(img.width, 2);
  EXPECT_EQ(img.height, 2);
  EXPECT_NE(s.trace("SaveTexture")[0].find(" mip=2 "), std::string::npos);
  EXPECT_NE(s.trace("SaveTexture")[0].find(" slice=2 "), std::string::npos);

  json unknownType = s.request("saveTexture", {{"resourceId", 5}, {"outputPath", "x.bin"}, {"fileType", 9}});
  EXPECT_EQ(unknownType["error"], json({{"code", -3}, {"message", "SaveTexture failed: Unsupported file type 9"}}));
  EXPECT_NE(s.trace("SaveTexture")[1].find(" destType=9 "), std::string::npos);
}

TEST(SaveTexture, ReportsTheLibrarysFailure) {
  Session s(imagingCapture({savable(5, 4, 4, {{"save", {{"code", 6}, {"message", "device lost"}}}}),
                            savable(6, 4, 4, {{"save", {{"code", 4}}}}), savable(7, 4, 4)}));
  struct Case {
    json params;
    std::string message;
  } cases[] = {
      {{{"resourceId", 5}, {"outputPath", "a.png"}}, "SaveTexture failed: device lost"},
      {{{"resourceId", 6}, {"outputPath", "a.png"}}, "SaveTexture failed: error code 4"},
      // 0 is not refused by the service: the library refuses it.
      {{{"outputPath", "a.png"}}, "SaveTexture failed: Unknown texture 0"},
      {{{"resourceId", 7}, {"outputPath", "no/such/dir/a.png"}}, "SaveTexture failed: Couldn't write png file no/such/dir/a.png"},
      {{{"resourceId", 7}, {"outputPath", "a.exr"}, {"fileType", 6}}, "SaveTexture failed: EXR files are not supported"},
      {{{"resourceId", 7}, {"outputPath", "a.png"}, {"mip", 3}}, "SaveTexture failed: Invalid mip 3"},
      // A path cut at its NUL would write a.png; it names no file and never reaches the library.
      {{{"resourceId", 7}, {"outputPath", std::string("a.png\0.txt", 10)}},
       std::string("SaveTexture failed: File not found: a.png\0.txt", 46)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params.dump());
    EXPECT_EQ(s.request("saveTexture", c.params)["error"], json({{"code", -3}, {"message", c.message}}));
  }
  EXPECT_FALSE(fs::exists(s.lib.path() / "no"));  // missing directories are not made
  EXPECT_EQ(s.trace("SaveTexture").size(), std::size(cases) - 1);
}

// The library's open of a FIFO would wait for a reader and hold the service: a
// path that names something other than a regular file is refused before the
// library sees it, and the node stays as it was. A link is followed: to a
// regular file or to nothing yet, the texture is written where it leads.
TEST(SaveTexture, RefusesPathsThatNameNoRegularFile) {
  Session s(imagingCapture(json::array({savable(5, 4, 4)})));
  const fs::path dir = s.lib.path() / "nodes";
  fs::create_directories(dir);
  struct Case {
    std::string path;
    bool refused;
    fs::path local;  // where that is here
  };
  std::vector<Case> cases;
  std::vector<std::string> skipped;
  // Wine shows the Linux side's nodes through its drive Z: as they are, but a
  // symbolic link as what it leads to, which here comes to the same.
  for (const SpecialNode &node : specialNodes(skipped)) {
    makeSpecialNode(dir, node);
    const bool written = node.kind == NodeKind::LinkToFile || node.kind == NodeKind::DanglingLink;
    cases.push_back({serviceSeesPath(dir / node.name), !written, dir / node.name});
  }
  if (serviceIsWindowsBuild()) {
    for (const std::string name : {"NUL", "COM1", "aux.png"}) cases.push_back({name, true, name});
    cases.push_back({(dir / "lpt2.png").string(), true, dir / "lpt2.png"});
  }
  for (const std::string &why : skipped) std::cout << "[   NOTE   ] skipped " << why << "\n";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    const NodeLook before = lookAtNode(c.local);
    const size_t saves = s.trace("SaveTexture").size();
    json reply = s.request("saveTexture", {{"resourceId", 5}, {"outputPath", c.path}});
    if (c.refused) {
      EXPECT_EQ(reply["error"], json({{"code", -3}, {"message", "SaveTexture failed: Not a regular file: " + c.path}}));
      EXPECT_EQ(s.trace("SaveTexture").size(), saves);
      EXPECT_TRUE(lookAtNode(c.local) == before);
    } else {
      EXPECT_EQ(reply["result"], json({{"path", c.path}, {"saved", true}}));
      EXPECT_EQ(fs::read_symlink(c.local), before.linkTarget);  // still the link, its target written
      EXPECT_EQ(decodeImageFile(c.local.string()).width, 4);
    }
  }
  if (serviceIsWindowsBuild()) {
    for (const char *name : {"NUL", "COM1", "aux.png"}) EXPECT_FALSE(fs::exists(s.lib.path() / name)) << name;
  }
}

// Windows paths by their form: one outside the file systems (the device
// namespace, a device below "\\?\", a share itself) is refused as a path that
// names no regular file, never handed to the library (which wrote to the null
// device and answered saved); the long-path form is written, and a share's
// file is the library's to try.
TEST(SaveTexture, WindowsPathForms) {
  if (!serviceIsWindowsBuild()) GTEST_SKIP() << "Windows paths: the Windows build's";
  Session s(imagingCapture(json::array({savable(5, 4, 4)})));
  fs::create_directories(s.lib.path() / "ok");
  std::vector<std::string> skipped;
  for (const WindowsPathCase &c : windowsPathForms(s.lib.path(), "x.png", skipped)) {
    SCOPED_TRACE(c.path);
    const size_t saves = s.trace("SaveTexture").size();
    json reply = s.request("saveTexture", {{"resourceId", 5}, {"outputPath", c.path}});
    if (c.form == WindowsPathForm::Outside) {
      EXPECT_EQ(reply["error"], json({{"code", -3}, {"message", "SaveTexture failed: Not a regular file: " + c.path}}));
      EXPECT_EQ(s.trace("SaveTexture").size(), saves);
    } else if (c.form == WindowsPathForm::LongPath) {
      EXPECT_EQ(reply["result"], json({{"path", c.path}, {"saved", true}}));
      EXPECT_EQ(decodeImageFile((s.lib.path() / "ok" / "x.png").string()).width, 4);
    } else {
      EXPECT_EQ(reply["error"], json({{"code", -3}, {"message", "SaveTexture failed: Couldn't write png file " + c.path}}));
      EXPECT_EQ(s.trace("SaveTexture").size(), saves + 1);
    }
  }
  for (const std::string &why : skipped) std::cout << "[   NOTE   ] skipped " << why << "\n";
}
