// The player web view in WebKitGTK: the bootstrap in a real page, the
// scheme handler's answers and pictures as the page fetches them, and what
// the page may not do (leave its scheme, take the camera, let a frame of
// another origin take the microphone). These tests need a display (run
// them under xvfb-run).

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/pdf_service_linux.hpp"
#include "platform/linux/shell_linux.hpp"
#include "platform/linux/web_view_linux.hpp"
#include "platform/log.hpp"
#include "library/player_web_view.hpp"
#include "support/gtk_display.hpp"
#include "support/main_loop.hpp"
#include "support/page_fixtures.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::player {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::spinUntil;
using testing::TempFolder;
using testing::writeFile;

// A page that sets its player late, records the keys it hears and can
// take Escape.
constexpr const char* kBootstrapPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Bootstrap</title></head><body>
<script>
window.heard = [];
window.addEventListener("keydown", (e) => {
  heard.push(e.code + "|" + e.key + "|" + e.cancelable);
  if (window.takeEscape && e.key === "Escape") e.preventDefault();
});
window.readyAt = null;
setTimeout(() => {
  window.__player = {
    ready: new Promise((resolve) => setTimeout(() => { window.readyAt = Date.now(); resolve(); }, 100)),
    loadScoreXML(text) { window.loaded = text; return true; },
    seekSeconds(s) { window.sought = s; },
    pause() { window.paused = true; },
  };
}, 300);
</script></body></html>
)";

// A real window with a real WebKitGTK view and a web root and documents in a temporary folder. The
// order of the members matters: web comes after the actor, the shell and the views it works with,
// so it is destroyed before them, and the folder goes last of all.
struct Browser {
  TempFolder temp;
  std::shared_ptr<platform::GlibMainActor> actor = std::make_shared<platform::GlibMainActor>();
  platform::LinuxShell shell{*actor};
  std::shared_ptr<platform::WebKitWebViews> views = std::make_shared<platform::WebKitWebViews>(*actor);
  std::unique_ptr<PlayerWebView> web;
  bool mockCapture = false;

  // The folders have to exist before a test writes its page or its documents into them, and before
  // the view is opened on them.
  Browser() {
    fs::create_directories(temp / "PlayerWeb");
    fs::create_directories(temp / "Documents/Catalog");
    fs::create_directories(temp / "Documents/Modules");
  }
  PlayerWebEnvironment environment() {
    PlayerWebEnvironment e;
    e.mainActor = actor;
    e.webViews = views;
    // The process's centre, as in the application: a notice still due when
    // a test ends finds it there.
    e.notifications = &platform::NotificationCentre::shared();
    // Two separate roots: paths under "catalog/" are answered from Documents/Catalog, while the
    // page and its scripts come from PlayerWeb.
    e.documents = temp / "Documents";
    e.web = temp / "PlayerWeb";
    e.pdf = std::make_shared<platform::PopplerPdfService>();
    e.images = std::make_shared<platform::VipsImageService>();
    // The width pictures are rendered and stored at, whatever the page's address says: a request
    // for "w2000" leaves a file named "w2400".
    e.pictureWidth = 2400;
    e.host.mainActor = actor;
    e.host.notifications = e.notifications;
    // Read when the view is made, so a test has to set mockCapture before it calls open().
    e.mockCaptureDevices = mockCapture;
    return e;
  }
  // Makes the view, puts it into a shown window and waits up to 60 s for the page. Files the page
  // needs must be written before this call. It returns false if the bootstrap does not show up in
  // time.
  bool open(const std::string& url, std::optional<PlayerScore> score) {
    web = std::make_unique<PlayerWebView>(std::move(score), url, nullptr, environment());
    shell.setTabs({{"Player", "music.note", web->webView()->view()}});
    shell.showWindow();
    // Loaded once the bootstrap has run in it.
    return spinUntil([&] { return evaluate("typeof window.__chorvaleReady") == "boolean"; }, 60);
  }
  // The script's value as JSON; null when it gives none in time.
  json evaluate(const std::string& script) {
    // The answer comes through the main loop, so the script call returns first and the loop is
    // then run until the callback has filled this in.
    std::optional<platform::ScriptResult> result;
    web->webView()->evaluateScript(script, [&](platform::ScriptResult r) { result = std::move(r); });
    if (!spinUntil([&] { return result.has_value(); })) return nullptr;
    // A script that fails or gives nothing also ends as null, the same as a JavaScript null. The
    // waits in the tests use this: they go on until a value is no longer null.
    if (result->json.empty()) return nullptr;
    // Parses without exceptions, so an unreadable answer becomes a discarded value that fails the
    // comparison instead of ending the test.
    return json::parse(result->json, nullptr, false);
  }
};

TEST(PlayerWebViewWindow, TheBootstrapInARealPage) {
  NEED_DISPLAY();
  Browser b;
  writeFile(b.temp / "PlayerWeb/index.html", kBootstrapPage);
  ASSERT_TRUE(b.open("chorvale://player/index.html", PlayerScore::complete("<score-partwise/>")));
  // The bootstrap's flag alone does not show that its functions are there, so the test waits for
  // one of them by type.
  ASSERT_TRUE(spinUntil([&] { return b.evaluate("typeof window.__chorvaleEscape") == "function"; }));
  // Before the player's promise has settled.
  EXPECT_EQ(b.evaluate("window.__chorvaleReady"), false);
  // The page sets its player after 300 ms, and the player's promise settles 100 ms after that. The
  // text can thus arrive after some 400 ms at the earliest, for which 10 s is ample.
  ASSERT_TRUE(spinUntil([&] { return b.evaluate("window.loaded || null") == "<score-partwise/>"; }, 10));
  EXPECT_EQ(b.evaluate("window.__chorvaleReady"), true);
  EXPECT_EQ(b.evaluate("window.sought"), 0);
  EXPECT_EQ(b.evaluate("window.paused"), true);
  // The page notes this time just before its promise resolves, so a loaded score with no time
  // noted would mean that the promise was not waited for.
  EXPECT_EQ(b.evaluate("window.readyAt !== null"), true);

  // The comma runs the toggle first and then gives the key the page heard last. The event cannot
  // be cancelled, so a listener in the page cannot hold it back with preventDefault.
  EXPECT_EQ(b.evaluate("window.__chorvaleTogglePlay(), heard[heard.length - 1]"), "Space| |false");
  // The page hears the key but does not prevent its default, so it counts as left alone.
  EXPECT_EQ(b.evaluate("window.__chorvaleEscape()"), false);
  // Unlike Space this event is cancelable, since preventDefault is how the page says that it has
  // taken the key.
  EXPECT_EQ(b.evaluate("heard[heard.length - 1]"), "Escape|Escape|true");
  // The page's listener now prevents the default, and the same call reports the key as taken.
  EXPECT_EQ(b.evaluate("window.takeEscape = true, window.__chorvaleEscape()"), true);

  // The unlock plays the silent sound on the first pointer release.
  b.evaluate(R"(window.played = []; window.Audio = function (src) { played.push(src);
      this.play = () => Promise.reject(new Error("refused")); };
    window.dispatchEvent(new PointerEvent("pointerup"));
    window.dispatchEvent(new PointerEvent("pointerup")); played.length)");
  // Two releases but one sound: the listeners are removed even though play() was refused here, so
  // a refusal does not lead to another try.
  EXPECT_EQ(b.evaluate("played.length"), 1) << "the listeners go after the first";
  // Lets the browser decode the data address and reads the header from the real bytes. The result
  // is left on window because fetch finishes later; the closing true just gives the call an
  // immediate value.
  b.evaluate(R"(fetch(played[0]).then((r) => r.arrayBuffer()).then((bytes) => {
      const v = new DataView(bytes);
      const text = (at) => String.fromCharCode(...new Uint8Array(bytes, at, 4));
      const samples = new Uint8Array(bytes, 44);
      window.sound = { size: bytes.byteLength, riff: text(0), wave: text(8), format: v.getUint16(20, true),
        channels: v.getUint16(22, true), rate: v.getUint32(24, true), bits: v.getUint16(34, true),
        data: v.getUint32(40, true), silent: samples.every((s) => s === 128) };
    }); true)");
  ASSERT_TRUE(spinUntil([&] { return !b.evaluate("window.sound || null").is_null(); }));
  // The same numbers as in the test of the silent sound, this time after the way through the
  // script and Base64.
  EXPECT_EQ(b.evaluate("window.sound"),
            json::parse(R"({"size":444,"riff":"RIFF","wave":"WAVE","format":1,"channels":1,"rate":8000,"bits":8,
                          "data":400,"silent":true})"));
}

// A page that asks the scheme for what it may and may not have, and tries
// to go elsewhere.
constexpr const char* kAskingPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Asking</title></head><body>
<script>
async function answer(path) {
  try {
    const r = await fetch(path);
    const body = new Uint8Array(await r.arrayBuffer());
    return { status: r.status, type: r.headers.get("Content-Type"), length: body.length,
             png: body.length > 8 && body[1] === 0x50 && body[2] === 0x4E && body[3] === 0x47 };
  } catch (e) { return { status: "error" }; }
}
window.ask = async (paths) => {
  window.answers = null;
  const out = {};
  for (const p of paths) out[p] = await answer(p);
  window.answers = out;
};
window.__player = { ready: Promise.resolve(), loadScoreXML() { return true; }, seekSeconds() {}, pause() {} };
</script></body></html>
)";

TEST(PlayerWebViewWindow, TheSchemeAnswersInTheRealView) {
  NEED_DISPLAY();
  Browser b;
  writeFile(b.temp / "PlayerWeb/index.html", kAskingPage);
  writeFile(b.temp / "outside.txt", "not for the page");
  // One link in each root, both leading to the same file outside, so each root has to refuse links
  // for itself.
  fs::create_symlink(b.temp / "outside.txt", b.temp / "Documents/Catalog/out.txt");
  fs::create_symlink(b.temp / "outside.txt", b.temp / "PlayerWeb/out.js");
  platform::PopplerPdfService pdf;
  platform::VipsImageService images;
  // Two pages, so that page 2 really exists. The refusal of its picture below then comes from the
  // link stored under its name and not from a missing page.
  testing::writePdf(b.temp / "Documents/Catalog/Two.pdf", {{612, 792}, {595, 842}}, pdf, images);
  // A source that leads out of "Catalog", a stored picture that is a link, a pipe.
  testing::writePdf(b.temp / "Elsewhere.pdf", {{612, 792}}, pdf, images);
  // The target is a proper PDF with a page that could be rendered, so the refusal depends on where
  // the link leads and not on the content.
  fs::create_symlink(b.temp / "Elsewhere.pdf", b.temp / "Documents/Catalog/Linked.pdf");
  fs::create_symlink(b.temp / "outside.txt", b.temp / "Documents/Catalog/Two.pdf.page-002.w2400.png");
  // Opening a pipe for reading normally blocks until someone writes to it. The handler has to see
  // that this is no regular file, or the answer would hang.
  ASSERT_EQ(::mkfifo((b.temp / "Documents/Catalog/pipe.musicxml").c_str(), 0600), 0);
  ASSERT_TRUE(b.open("chorvale://player/index.html", PlayerScore::complete("<score/>")));
  // The list covers climbing out with encoded dots and slashes, links, a name with an encoded NUL,
  // a width that is not offered, a folder in place of a file and an empty name.
  const char* refused[] = {"catalog/..%2fWork",
                           "%2e%2e%2foutside.txt",
                           "catalog/out.txt",
                           "out.js",
                           "catalog/notes.txt%00",
                           "catalog/Two.pdf.page-001.w1000.png",
                           "catalog/Linked.pdf.page-001.w2000.png",
                           "catalog/Two.pdf.page-002.w2000.png",
                           "catalog/pipe.musicxml",
                           "catalog",
                           "modules/"};
  json paths = json::array();
  for (const char* p : refused) paths.push_back(p);
  // One address that is allowed goes with the refused ones, to show that the handler was answering
  // at all.
  paths.push_back("catalog/Two.pdf.page-001.w2000.png");
  // ask() runs on after the call has returned, and true is the value of the call. It sets answers
  // to null before its first wait, so the loop below cannot take an older result for the new one.
  b.evaluate("ask(" + paths.dump() + "); true");
  ASSERT_TRUE(spinUntil([&] { return !b.evaluate("window.answers").is_null(); }, 60));
  auto answers = b.evaluate("window.answers");
  for (const char* p : refused) {
    // All refusals look alike to the page: a 404 with a plain, empty body. It cannot tell a link
    // or a pipe from a name that does not exist.
    EXPECT_EQ(answers[p]["status"], 404) << p;
    EXPECT_EQ(answers[p]["length"], 0) << p;
    EXPECT_EQ(answers[p]["type"], "text/plain") << p;
  }
  const char* picture = "catalog/Two.pdf.page-001.w2000.png";
  EXPECT_EQ(answers[picture]["status"], 200);
  EXPECT_EQ(answers[picture]["type"], "image/png");
  EXPECT_EQ(answers[picture]["png"], true);
  // The link was turned down before any rendering, so no picture was stored beside it.
  EXPECT_FALSE(fs::exists(b.temp / "Documents/Catalog/Linked.pdf.page-001.w2400.png"));
  // Rendered once at this machine's width, and kept.
  EXPECT_TRUE(fs::is_regular_file(b.temp / "Documents/Catalog/Two.pdf.page-001.w2400.png"));
  // The stored picture's time is the evidence: the second request is answered from the file, and
  // rendering again would have written it anew.
  auto before = fs::last_write_time(b.temp / "Documents/Catalog/Two.pdf.page-001.w2400.png");
  b.evaluate("ask(['catalog/Two.pdf.page-001.w2000.png']); true");
  ASSERT_TRUE(spinUntil([&] { return !b.evaluate("window.answers").is_null(); }, 60));
  EXPECT_EQ(b.evaluate("window.answers")["catalog/Two.pdf.page-001.w2000.png"]["status"], 200);
  EXPECT_EQ(fs::last_write_time(b.temp / "Documents/Catalog/Two.pdf.page-001.w2400.png"), before);

  // Elsewhere is not for the page.
  platform::LogCapture log;
  b.evaluate("location.href = 'https://example.org/'; true");
  // The condition is never met, so this simply runs the main loop for a second and gives the
  // navigation time to be refused.
  spinUntil([] { return false; }, 1);
  EXPECT_EQ(b.web->webView()->url(), "chorvale://player/index.html");
  // Exactly one line, and it names just the scheme and host of the refused address, without its
  // path. The capture starts right before the attempt, so earlier messages do not get in.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[web] a navigation to https://example.org was refused"});
}

// The player page, with a frame of another origin inside it (the handler
// serves any host the same files), asks for the microphone and the camera.
constexpr const char* kCapturePage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Capture</title></head><body>
<script>
window.capture = {};
async function ask(name, constraints) {
  try {
    const stream = await navigator.mediaDevices.getUserMedia(constraints);
    stream.getTracks().forEach((t) => t.stop());
    return "granted";
  } catch (e) { return e.name; }
}
window.askAll = async () => {
  capture.microphone = await ask("microphone", { audio: true });
  capture.camera = await ask("camera", { video: true });
  capture.both = await ask("both", { audio: true, video: true });
};
window.addEventListener("message", (e) => { if (e.data && e.data.frame) capture.frame = e.data.frame; });
window.__player = { ready: Promise.resolve(), loadScoreXML() { return true; }, seekSeconds() {}, pause() {} };
</script>
<iframe src="chorvale://other/frame.html"></iframe>
</body></html>
)";

// Loaded under the host "other", which makes it another origin than the page around it. It cannot
// write into the page's objects, so it sends its answer with postMessage, and the page's listener
// stores it as capture.frame. It asks by itself once it has loaded.
constexpr const char* kCaptureFrame = R"(<!doctype html>
<html><body><script>
window.addEventListener("load", async () => {
  let answer;
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    stream.getTracks().forEach((t) => t.stop());
    answer = "granted";
  } catch (e) { answer = e.name; }
  parent.postMessage({ frame: answer }, "*");
});
</script></body></html>
)";

TEST(PlayerWebViewWindow, OnlyThePagesMainFrameGetsTheMicrophone) {
  NEED_DISPLAY();
  Browser b;
  writeFile(b.temp / "PlayerWeb/index.html", kCapturePage);
  writeFile(b.temp / "PlayerWeb/frame.html", kCaptureFrame);
  // Set before open(), which passes it on to the view. The mock devices give a request something
  // to be granted, so the outcome does not depend on the machine's own hardware.
  b.mockCapture = true;
  ASSERT_TRUE(b.open("chorvale://player/index.html", PlayerScore::complete("<score/>")));
  b.evaluate("askAll(); true");
  // Three entries come from askAll() and the fourth from the frame, in no fixed order between the
  // two. Waiting for all four keeps the checks from reading a half-filled object; on a timeout the
  // message shows which are missing.
  ASSERT_TRUE(spinUntil([&] { return b.evaluate("Object.keys(capture).length") == 4; }, 30))
      << b.evaluate("capture").dump();
  auto capture = b.evaluate("capture");
  EXPECT_EQ(capture["microphone"], "granted");
  // The name tells a refusal from a lack of hardware, which would be NotFoundError.
  EXPECT_EQ(capture["camera"], "NotAllowedError");
  // Asking for both is refused as a whole, although the microphone alone was granted a moment
  // before.
  EXPECT_EQ(capture["both"], "NotAllowedError");
  // Any error will do here: what counts is that the frame got no stream, not at which stage it was
  // stopped.
  EXPECT_NE(capture["frame"], "granted") << capture.dump();
}

}  // namespace
}  // namespace chorvale::player
