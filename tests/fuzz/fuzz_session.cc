// libFuzzer target: the session's line handling (framing, the hello and the
// requests) with the real dispatcher over fake platform adapters.
//
// Input: byte 0 bit 7 set means the session is greeted first; bytes 0-1 also
// give the size of each read (1 to 65,536); the rest is what the client sends.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fake_platform.h"
#include "inspect/dispatch.h"
#include "server/session.h"

// The log is not what is being tested, and a line per input would flood the
// run's output.
void log(std::string_view) noexcept {}

namespace {

// The launch token: 32 bytes of 0x5a.
const std::string token(32, '\x5a');
std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}
const std::string tokenHex = repeat("5a", 32);
const std::string hello = R"({"id":0,"method":"hello","token":")" + tokenHex + "\"}\n";

FakePlatform& fakes() {
  static FakePlatform* fake = [] {
    auto* f = new FakePlatform();
    f->apps.add(100, std::string("com.example.editor"), std::string("Editor"));
    f->apps.add(200, std::string("com.example.keys"), std::string("Keys"));
    auto button = fakeElement("button");
    button->set(Attr::Role, std::string("AXButton")).set(Attr::Title, std::string("OK"));
    auto field = fakeElement("field");
    field->set(Attr::Role, std::string("AXTextField"))
        .set(Attr::Subrole, std::string("AXSecureTextField"))
        .set(Attr::Value, std::string("secret"));
    auto window = fakeElement("window");
    window->set(Attr::Role, std::string("AXWindow"))
        .set(Attr::Title, std::string("Document \xc3\xa9"))
        .set(Attr::Position, GeometryValue{GeometryValue::Kind::Point, 10, 20})
        .set(Attr::Size, GeometryValue{GeometryValue::Kind::Size, 64, 48})
        .set(Attr::Main, true)
        .set(Attr::Children, std::vector<ElementRef>{button, field});
    f->accessibility.addApplication(100, {window});
    CaptureWindow shot;
    shot.id = 1;
    shot.ownerPid = 100;
    shot.frame = {10, 20, 64, 48};
    shot.title = "Document \xc3\xa9";
    f->capture.onScreen.push_back(shot);
    return f;
  }();
  return *fake;
}

int replySink() {
  static int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  bool greetFirst = (data[0] & 0x80) != 0;
  std::size_t readSize = ((static_cast<std::size_t>(data[0] & 0x7f) << 9) | (data[1] << 1)) + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  FakePlatform& fake = fakes();
  // The fakes record every call; nothing of one input may pile up for the next.
  fake.accessibility.reads.clear();
  fake.accessibility.actionReads.clear();
  fake.capture.captures.clear();
  Platform platform = fake.platform();
  std::atomic<bool> served{false};
  SessionSetup setup{
      token, served, fake.system, fake.identity,
      [&platform](std::string_view method, const Json::Value& params, Json::Allocator& allocator) {
        return Dispatch::handle(method, params, 50, platform, allocator);
      }};
  Session session(replySink(), setup);
  if (greetFirst && (!session.receive(hello) || !session.greeted())) __builtin_trap();
  for (std::size_t i = 0; i < bytes.size(); i += readSize) {
    if (!session.receive(bytes.substr(i, readSize))) break;
  }
  if (session.greeted() != served.load()) __builtin_trap();
  return 0;
}
