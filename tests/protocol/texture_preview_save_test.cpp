// getTexturePreview's saving through the library into a private temporary
// folder: the folder and the files it leaves, a folder that fills up, is
// unusable or was swapped, and the drawing it falls back to when saving fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "texture_preview_support.h"

using namespace tavrix_test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> entriesOf(const fs::path &dir) {
  std::vector<std::string> out;
  for (const auto &e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

}  // namespace

TEST(TexturePreview, SavesThroughTheLibraryIntoAPrivateTemporaryDirectory) {
  json tex = testTexture(100, 6, 5, {{"mips", 3}});
  Session s(imagingCapture(json::array({tex}), {{"resources", {{{"id", 100}, {"name", "Albedo"}}}}}));
  json reply = s.request("getTexturePreview", {{"resourceId", 100}, {"channelExtract", -1}});
  ASSERT_TRUE(reply.contains("result")) << reply.dump();
  const json &r = reply["result"];
  EXPECT_EQ(r["format"], "png");
  EXPECT_EQ(r["width"], 6);
  EXPECT_EQ(r["height"], 5);
  EXPECT_EQ(r["texFormat"], "RGBA8_UNORM");
  EXPECT_EQ(r["compCount"], 4);
  EXPECT_EQ(r["size"], base64Decode(r["base64"]).size());
  Image img = decodeReplyPng(reply);
  EXPECT_EQ(img.channels, 3);  // alpha discarded by the library
  EXPECT_TRUE(samePixels(img, 6, 5, opaque(testPixels(6, 5))));

  // The file went through a private directory, and is gone. On Linux it is the
  // one directory under TMPDIR, mode 0700 (the Windows build's access list is
  // checked in Windows.PrivateTemporaryDirectoryIsGoneAfterCtrlC).
  const std::string path = savedTexturePath(s.lib);
  const fs::path saved = localPathOf(path);
  EXPECT_EQ(saved.filename(), "rdctex_100.png");
  const fs::path priv = saved.parent_path();
  EXPECT_EQ(priv.filename().string().rfind("tavrix-", 0), 0u) << priv;
  ASSERT_TRUE(fs::is_directory(priv)) << priv;
  EXPECT_TRUE(entriesOf(priv).empty());
  if (!serviceIsWindowsBuild()) {
    EXPECT_EQ(entriesOf(s.tmp), std::vector<std::string>{priv.filename().string()});
    struct stat st {};
    ASSERT_EQ(stat(priv.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // The library was asked for the whole texture, into that file.
  const std::string asked =
      "SaveTexture resource=100 typeCast=0 destType=1 mip=0 black=0 white=1 mapToArray=0 sampleIndex=4294967295 "
      "slice=0 grid=0 gridWidth=1 cruciform=0 channel=-1 alpha=0 alphaCol=0,0,0,0 jpegQuality=90 path=";
  const std::vector<std::string> saves = s.trace("SaveTexture");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].rfind(asked, 0), 0u) << saves[0];
  EXPECT_TRUE(saves[0].ends_with(" -> 0")) << saves[0];
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] getTexturePreview: resourceId=100 mip=0 eventId=0 channel=-1\n"));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] getTexturePreview resolved: currentEvent=12 resource=100 name=Albedo "
                               "size=6x5 samples=1 compCount=4 fmt=RGBA8_UNORM swapbuffer=0\n"));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] SaveTexture: 6x5 fmt=RGBA8_UNORM -> " + path + "\n"));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] Texture ready: " + std::to_string(r["size"].get<size_t>()) +
                               " bytes PNG, 6x5, fmt=RGBA8_UNORM, astcFallback=0\n"));
  EXPECT_TRUE(s.trace("CreateOutput").empty());

  // The requested channel reaches the library; another mip is that level's size.
  Image green = decodeReplyPng(s.request("getTexturePreview", {{"resourceId", 100}, {"channelExtract", 1}}));
  EXPECT_TRUE(samePixels(green, 6, 5, grey(testPixels(6, 5), 1)));
  json mip2 = s.request("getTexturePreview", {{"resourceId", 100}, {"mip", 2}});
  EXPECT_EQ(mip2["result"]["width"], 6);
  Image small = decodeReplyPng(mip2);
  EXPECT_EQ(small.width, 1);
  EXPECT_EQ(small.height, 1);

  // The directory is made once and removed at exit.
  EXPECT_EQ(localPathOf(savedTexturePath(s.lib)).parent_path(), priv);
  if (!serviceIsWindowsBuild()) {
    EXPECT_EQ(entriesOf(s.tmp).size(), 1u);
  }
  s.request("shutdown");
  EXPECT_EQ(s.svc.waitExit(), 0);
  EXPECT_FALSE(fs::exists(priv)) << priv;
  if (!serviceIsWindowsBuild()) {
    EXPECT_TRUE(entriesOf(s.tmp).empty());
  }
}

TEST(TexturePreview, RendersOnTheGpuWhenSavingFails) {
  const auto px = testPixels(5, 4);
  // clang-format off
  Session s(imagingCapture({testTexture(900, 5, 4, {{"save", {{"code", 7}, {"message", "disk full"}}}}),
                                  testTexture(901, 5, 4, {{"creationFlags", kColorTarget}, {"thumbnail", "bytes:10"},
                                                          {"save", {{"code", 7}, {"message", "disk full"}}}})}));
  // clang-format on
  json reply = s.request("getTexturePreview", {{"resourceId", 900}, {"channelExtract", 2}});
  ASSERT_TRUE(reply.contains("result")) << reply.dump();
  EXPECT_TRUE(samePixels(decodeReplyPng(reply), 5, 4, grey(px, 2)));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] SaveTexture failed (disk full) \xE2\x80\x94 falling back to GPU render path\n"));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] renderTextureGPU: event=12 resource=900 mip=0 size=5x4 samples=1 depth=0 channel=2\n"));

  // A render target whose GPU render fails is drawn twice: before and after saving.
  json twice = s.request("getTexturePreview", {{"resourceId", 901}});
  EXPECT_EQ(twice["error"]["code"], -3);
  EXPECT_EQ(s.trace("Output 1 DrawThumbnail 5x4 resource=901").size(), 2u);
}

namespace {

// What starts the service with a tmpfs of 1 MiB mounted on dir, in a mount
// namespace of its own (as root, or in a user namespace of its own too), and
// first filled to the last byte when full; empty when this machine allows
// neither (the reason in whyNot).
std::vector<std::string> smallTmpfsPrefix(const fs::path &dir, bool full, std::string &whyNot) {
  const std::vector<std::string> unshare = {"unshare", geteuid() == 0 ? "-m" : "-rm"};
  std::vector<std::string> probe = {"timeout", "60"};
  probe.insert(probe.end(), unshare.begin(), unshare.end());
  probe.insert(probe.end(), {"mount", "-t", "tmpfs", "-o", "size=1m", "tavrix-test", dir.string()});
  TempDir probeDir;  // not dir: its entries are looked at
  std::optional<int> status;
  {
    ChildProcess child({.command = probe, .stderrFile = (probeDir / "stderr").string()});
    // timeout ends it within its own bound.
    status = child.waitExit(std::chrono::seconds(90));
  }
  if (status != 0) {
    std::string command;
    for (const std::string &word : probe) command += (command.empty() ? "" : " ") + word;
    whyNot = "needs a mount namespace (root, or an unprivileged user namespace) for a small tmpfs: `" + command +
             "` failed: " + readFile(probeDir / "stderr");
    return {};
  }
  std::vector<std::string> prefix = unshare;
  // cat stops at the end of the space; its complaint about that is closed off.
  prefix.insert(prefix.end(), {"sh", "-c",
                               "mount -t tmpfs -o size=1m tavrix-test \"$1\" || exit 97; "
                               "if [ \"$2\" = full ]; then cat /dev/zero >\"$1/fill\" 2>&-; fi; shift 2; exec \"$@\"",
                               "sh", dir.string(), full ? "full" : "empty"});
  return prefix;
}

}  // namespace

// Saving into a temporary folder that fills up: the library reports the write
// it could not finish, and the preview is drawn instead; what it left is gone
// before the next save, which then fits. A folder full from the start draws
// every preview.
TEST(TexturePreview, ATemporaryFolderThatFillsUpStillGivesWholePngs) {
  if (serviceIsWindowsBuild()) GTEST_SKIP() << kTmpdirIsLinuxOnly;
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "empty");
    TempDir mountPoint;
    std::string whyNot;
    std::vector<std::string> prefix = smallTmpfsPrefix(mountPoint.path(), full, whyNot);
    if (prefix.empty()) GTEST_SKIP() << whyNot;
    // 1024 x 1024 of noise is a PNG of about 3 MiB; 16 x 16 of test pixels fits.
    json large = texture(300, 1024, 1024, {{"pixels", {{"pattern", "noise"}}}});
    json small = testTexture(301, 16, 16);
    Session s(imagingCapture({large, small}), {.tmpdir = mountPoint.str(), .prefix = prefix});
    for (uint64_t id : {300, 301, 300}) {
      SCOPED_TRACE(id);
      s.clearTrace();
      json reply = s.request("getTexturePreview", {{"resourceId", id}});
      ASSERT_TRUE(reply.contains("result")) << reply.dump().substr(0, 300);
      const int size = id == 300 ? 1024 : 16;
      Image img = decodeReplyPng(reply);
      EXPECT_EQ(img.width, size);
      EXPECT_EQ(img.height, size);
      if (id == 301) {
        EXPECT_TRUE(samePixels(img, 16, 16, opaque(testPixels(16, 16))));
      }
      const std::vector<std::string> saves = s.trace("SaveTexture");
      ASSERT_EQ(saves.size(), 1u);
      const bool fits = id == 301 && !full;
      EXPECT_TRUE(saves[0].ends_with(fits ? " -> 0" : " -> 1")) << saves[0];
      size_t drawn = 0;  // on whichever output the size needs
      for (const std::string &line : s.trace("Output ")) drawn += line.find(" DrawThumbnail ") != std::string::npos;
      EXPECT_EQ(drawn, fits ? 0u : 1u);
      if (!fits) {
        const std::string path = savedTexturePath(s.lib);
        EXPECT_TRUE(s.svc.waitStderr("[tavrix] SaveTexture failed (Couldn't write png file " + path +
                                     ") \xE2\x80\x94 falling back to GPU render path\n"));
      }
    }
    EXPECT_EQ(s.svc.stderrText().find("not a whole PNG"), std::string::npos);
  }
}

TEST(TexturePreview, AnUnusableTemporaryDirectoryIsAnException) {
  if (serviceIsWindowsBuild()) GTEST_SKIP() << kTmpdirIsLinuxOnly;
  TempDir other;
  other.write("not-a-dir", "x");
  Session s(imagingCapture(json::array({testTexture(100, 4, 4)})), {.tmpdir = (other.path() / "not-a-dir").string()});
  json reply = s.request("getTexturePreview", {{"resourceId", 100}});
  EXPECT_EQ(reply["error"]["code"], -999);
  EXPECT_EQ(reply["error"]["message"].get<std::string>().rfind("Exception: filesystem error: ", 0), 0u) << reply.dump();
}

TEST(TexturePreview, ATemporaryFileThatCannotBeDeletedIsAnException) {
  Session s(imagingCapture(json::array({testTexture(100, 4, 4, {{"save", "directory"}})})));
  json reply = s.request("getTexturePreview", {{"resourceId", 100}});
  // The message names the file, not the private directory it was in; the
  // reason is the system's own (Windows refuses to delete a folder as a file).
  const std::string reason = serviceIsWindowsBuild() ? "Access denied" : "Directory not empty";
  EXPECT_EQ(reply["error"],
            json({{"code", -999}, {"message", "Exception: filesystem error: cannot remove: " + reason + " [rdctex_100.png]"}}));
  // What the library left there went with it.
  const fs::path priv = localPathOf(savedTexturePath(s.lib)).parent_path();
  ASSERT_TRUE(fs::is_directory(priv)) << priv;
  EXPECT_TRUE(entriesOf(priv).empty());
  if (!serviceIsWindowsBuild()) {
    EXPECT_EQ(entriesOf(s.tmp), std::vector<std::string>{priv.filename().string()});
  }
  s.request("shutdown");
  EXPECT_EQ(s.svc.waitExit(), 0);
  EXPECT_FALSE(fs::exists(priv)) << priv;
  if (!serviceIsWindowsBuild()) {
    EXPECT_TRUE(fs::is_empty(s.tmp));
  }
}

TEST(TexturePreview, SavesIntoANewDirectoryWhenItsOwnWasSwapped) {
  if (serviceIsWindowsBuild())
    GTEST_SKIP() << "Linux only: swaps the private directory found through TMPDIR (which wine does not hand to "
                    "GetTempPathW) for POSIX links and modes, which the Windows build sees only through wine's "
                    "emulation of reparse points and access lists";
  // What another user who may write in the temporary directory could put in
  // the place of the service's directory, or do to it.
  // clang-format off
  enum Swap { kLinkToOwnFolder, kOwnFolder, kModeOpened };
  // clang-format on
  const Swap swaps[] = {kLinkToOwnFolder, kOwnFolder, kModeOpened};
  auto sessions = startEach(swaps, [](Swap) { return imagingCapture(json::array({testTexture(100, 4, 4)})); });
  for (size_t i = 0; i < std::size(swaps); i++) {
    const Swap swap = swaps[i];
    SCOPED_TRACE(swap);
    Session &s = *sessions[i];
    ASSERT_TRUE(s.request("getTexturePreview", {{"resourceId", 100}}).contains("result"));
    ASSERT_EQ(entriesOf(s.tmp).size(), 1u);
    const fs::path made = s.tmp / entriesOf(s.tmp)[0];
    TempDir theirs;
    theirs.write("rdctex_100.png", "theirs");
    const fs::path moved = s.tmp / "moved-away";
    switch (swap) {
      case kLinkToOwnFolder:
        fs::rename(made, moved);
        fs::create_directory_symlink(theirs.path(), made);
        break;
      case kOwnFolder:
        fs::rename(made, moved);
        fs::create_directory(made);
        fs::permissions(made, fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(theirs / "rdctex_100.png", made / "rdctex_100.png");
        break;
      case kModeOpened:
        fs::permissions(made, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all,
                        fs::perm_options::replace);
        break;
    }
    s.clearTrace();
    json reply = s.request("getTexturePreview", {{"resourceId", 100}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    EXPECT_TRUE(samePixels(decodeReplyPng(reply), 4, 4, opaque(testPixels(4, 4))));
    // Saved into a directory of its own made for it, nothing through what took the old one's place.
    const std::vector<std::string> saves = s.trace("SaveTexture ");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].find("path=" + made.string() + "/"), std::string::npos) << saves[0];
    EXPECT_EQ(readFile(theirs / "rdctex_100.png"), "theirs");
    if (swap == kOwnFolder) {
      EXPECT_EQ(readFile(made / "rdctex_100.png"), "theirs");
    }
    fs::path fresh;
    for (const std::string &name : entriesOf(s.tmp))
      if (name.rfind("tavrix-", 0) == 0 && s.tmp / name != made) fresh = s.tmp / name;
    ASSERT_FALSE(fresh.empty());
    EXPECT_NE(saves[0].find("path=" + (fresh / "rdctex_100.png").string() + " -> 0"), std::string::npos) << saves[0];
    EXPECT_TRUE(entriesOf(fresh).empty());
    // The new one is removed at exit; what took the old one's place stays as it was.
    s.request("shutdown");
    EXPECT_EQ(s.svc.waitExit(), 0);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(fs::symlink_status(made)));
    EXPECT_EQ(readFile(theirs / "rdctex_100.png"), "theirs");
  }
}
