// Runs a scripted client session against the service and prints every line
// exchanged. Script: one request object per line ({"method", "params"}; the
// tool numbers them), "-" reads them from standard input as they are typed. The
// texts ${STANDIN}, ${CAPTURE} and ${OUT} are replaced by the given paths, and a
// request with "saveImage": "name.png" writes the reply's base64 "png" (or
// "base64") to that file in the output directory, and "saveImages": [names]
// writes each entry of the reply's results (a thumbnail batch) that has an image;
// the output directory is made when missing, and an image not written whole is
// reported on standard error and makes the exit code 1.
// Shader sources, disassembly and compiler logs in a reply are printed whole
// below it, and the service's standard-error lines after the reply they came
// with ("! " lines): the service writes them before its reply, and the tool
// reads standard error on the same thread as the reply (session_process.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "service_paths.h"
#include "session_process.h"
#include "text_helpers.h"

using json = nlohmann::json;

namespace {

std::string replaceAll(std::string s, const std::string &from, const std::string &to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
  return s;
}

// Long strings (images, bytes) are shown by their size only.
json shorten(const json &v) {
  if (v.is_string() && v.get_ref<const std::string &>().size() > 160)
    return "<" + std::to_string(v.get_ref<const std::string &>().size()) + " characters>";
  if (v.is_object()) {
    json out = json::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = shorten(it.value());
    return out;
  }
  if (v.is_array()) {
    json out = json::array();
    size_t n = 0;
    for (const json &e : v) {
      if (++n > 12) {
        out.push_back("<" + std::to_string(v.size() - 12) + " more>");
        break;
      }
      out.push_back(shorten(e));
    }
    return out;
  }
  return v;
}

void printText(const std::string &label, const std::string &text) {
  std::cout << "#   " << label << ":\n";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::cout << "#   | " << text.substr(start, end - start) << "\n";
    start = end + 1;
  }
}

// The texts of a reply a reader wants whole: each source file (or the source of
// a stage that has none), disassembly and compiler logs, in the reply's order.
void printTexts(const json &v, const std::string &path) {
  if (v.is_array()) {
    for (size_t i = 0; i < v.size(); i++) printTexts(v[i], path + "[" + std::to_string(i) + "]");
    return;
  }
  if (!v.is_object()) return;
  auto text = [&](const char *key) { return v.contains(key) && v[key].is_string() && !v[key].empty(); };
  if (v.contains("sourceFiles") && v["sourceFiles"].is_array()) {
    for (size_t i = 0; i < v["sourceFiles"].size(); i++) {
      const json &f = v["sourceFiles"][i];
      if (f.is_object() && f.contains("contents") && f["contents"].is_string())
        printText(path + ".sourceFiles[" + std::to_string(i) + "] " + f.value("filename", std::string()),
                  f["contents"].get<std::string>());
    }
  } else if (text("source")) {
    printText(path + ".source", v["source"].get<std::string>());
  }
  for (const char *key : {"disassembly", "errors"})
    if (text(key)) printText(path + "." + key, v[key].get<std::string>());
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->is_structured() && it.key() != "sourceFiles") printTexts(it.value(), path + "." + it.key());
}

// Writes bytes to path, making its folder first as mkdir -p does. Empty when
// the file was written whole; otherwise why not, and no part of it is left.
std::string writeFile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return "cannot write " + path.string() + ": cannot make its folder: " + ec.message();
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return "cannot write " + path.string() + ": " + std::strerror(errno);
  std::string failure;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    failure = "cannot write " + path.string() + ": " + std::strerror(errno);
  // The data reaches the file at the close: a full disk shows there.
  if (std::fclose(f) != 0 && failure.empty()) failure = "cannot write " + path.string() + ": " + std::strerror(errno);
  if (!failure.empty()) std::remove(path.c_str());
  return failure;
}

// Prints the service's standard-error lines read so far.
void printStderr(SessionProcess &svc, bool all) {
  for (const std::string &line : svc.takeStderrLines(all)) std::cout << "! " << line << "\n";
}

// The next reply line (one with an id), the notifications before it kept in
// order; null when none came within the bound or the service ended.
json waitReply(SessionProcess &svc, std::vector<json> &notifications) {
  while (std::optional<std::string> line = svc.nextLine(std::chrono::seconds(60))) {
    json v = json::parse(*line, nullptr, false);
    if (v.is_object() && v.contains("id")) return v;
    notifications.push_back(std::move(v));
  }
  return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
  std::string standin, capture, outDir = ".", script;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--standin" && i + 1 < argc) standin = argv[++i];
    else if (a == "--capture" && i + 1 < argc) capture = argv[++i];
    else if (a == "--out" && i + 1 < argc) outDir = argv[++i];
    else script = a;
  }
  if (script.empty() || standin.empty()) {
    std::fprintf(stderr, "usage: tavrix_session --standin DIR [--capture FILE] [--out DIR] SCRIPT|-\n");
    return 2;
  }
  auto absolute = [](const std::string &p) { return p.empty() ? p : std::filesystem::absolute(p).string(); };
  standin = absolute(standin);
  capture = absolute(capture);
  outDir = absolute(outDir);

  std::ifstream file;
  if (script != "-") file.open(script);
  std::istream &in = script == "-" ? std::cin : file;
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", script.c_str());
    return 2;
  }
  const std::vector<std::string> command = {tavrix_test::binaryPath()};
  SessionProcess svc(command, tavrix_test::serviceLauncher());
  std::optional<std::string> ready = svc.nextLine(std::chrono::seconds(60));
  if (!ready) {
    printStderr(svc, true);
    std::fprintf(stderr, "no ready line from %s\n", command.back().c_str());
    return 1;
  }
  std::cout << "< " << *ready << "\n";
  printStderr(svc, false);
  int id = 1;
  int failures = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    line = replaceAll(replaceAll(replaceAll(line, "${STANDIN}", standin), "${CAPTURE}", capture), "${OUT}", outDir);
    json req = json::parse(line, nullptr, false);
    if (!req.is_object()) {
      std::cout << "# not a JSON object, not sent: " << line << "\n";
      failures++;
      continue;
    }
    std::string saveImage = req.value("saveImage", std::string());
    req.erase("saveImage");
    json saveImages = req.value("saveImages", json::array());
    req.erase("saveImages");
    req["id"] = id;
    std::cout << "> " << req.dump() << "\n";
    svc.sendLine(req.dump());
    std::vector<json> notifications;
    json reply = waitReply(svc, notifications);
    for (const json &n : notifications) std::cout << "< " << shorten(n).dump() << "\n";
    if (reply.is_null()) {
      std::cout << "# no reply\n";
      printStderr(svc, false);
      failures++;
      break;
    }
    std::cout << "< " << shorten(reply).dump() << "\n";
    if (reply.contains("result")) printTexts(reply["result"], "result");
    printStderr(svc, false);
    if (reply.contains("error")) failures++;
    auto writeImage = [&](const std::string &name, const json &base64) {
      std::vector<uint8_t> png = tavrix_test::base64Decode(base64.get<std::string>());
      std::string path = outDir + "/" + name;
      std::string failure = writeFile(path, png);
      if (!failure.empty()) {
        std::cout.flush();  // the transcript up to this reply comes before the complaint
        std::fprintf(stderr, "%s\n", failure.c_str());
        failures++;
        return;
      }
      std::cout << "# wrote " << path << " (" << png.size() << " bytes)\n";
    };
    const char *imageKey = reply.contains("result") && reply["result"].contains("png") ? "png" : "base64";
    if (!saveImage.empty() && reply.contains("result") && reply["result"].contains(imageKey))
      writeImage(saveImage, reply["result"][imageKey]);
    // "saveImages": one name per entry of result.results (a thumbnail batch).
    if (reply.contains("result") && reply["result"].contains("results"))
      for (size_t i = 0; i < saveImages.size() && i < reply["result"]["results"].size(); i++)
        if (reply["result"]["results"][i].contains("base64"))
          writeImage(saveImages[i].get<std::string>(), reply["result"]["results"][i]["base64"]);
    id++;
    if (req.value("method", std::string()) == "shutdown") break;
  }
  svc.closeStdin();
  for (std::optional<std::string> line; (line = svc.nextLine(std::chrono::seconds(60)));)
    std::cout << "< " << *line << "\n";  // notifications after the last reply
  int status = svc.waitExit(std::chrono::seconds(60));
  printStderr(svc, true);
  std::cout << "# service exited with " << status << "\n";
  return failures == 0 && status == 0 ? 0 : 1;
}
