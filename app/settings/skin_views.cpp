/*
 * Computes what the skin widgets draw: sizes and places from the model, and the state of songs,
 * alternatives and fades over time. Gestures and timers change a few counters and start times,
 * then call the changed callback. The drawing side asks again with the current time, and progress
 * is derived from those start times rather than stored. Timers carry a weak token that the
 * destructors switch off, so a late one does nothing. The scenery functions at the end are plain
 * arithmetic, apart from the cached backdrop slice.
 */
#include "settings/skin_views.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "platform/image_service.hpp"
#include "settings/skin_resources.hpp"
#include "settings/skin_store.hpp"

namespace chorvale::settings {

namespace {

// A length that is finite and not negative, else 0.
double length(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

double shorterSide(SkinSize area) { return std::min(length(area.width), length(area.height)); }

// to_chars ignores the locale, so the text does not change with the decimal separator. The
// shortest form of a double fits well within the 32 bytes.
std::string shortest(double v) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

}  // namespace

// ---- the model's derived values

double SkinSong::length() const {
  // The song ends with the note that lands last, not the last in the list: delay 0 with flight 3
  // outlasts delay 1 with flight 1.5.
  double longest = 0;
  for (const auto& n : notes) longest = std::max(longest, n.delay + n.animation.duration);
  return longest;
}

SkinPoint SkinSong::beak(const SkinDecor& decor) const {
  if (beaks.empty()) return {0.5, 0.5};
  if (beaks.size() == 1) return beaks.front();
  // With several beaks, the current index of the first choice list picks one, so the notes leave
  // from the alternative on show. Beaks are fractions of the slot, hence the middle as the answer
  // when there are none.
  if (const auto* choices = decor.firstChoices()) return skinChosen(beaks, skinChoiceIndex(*choices));
  return beaks.front();
}

double SkinDecor::aspect() const {
  if (layers.empty()) return 1;
  const auto& p = layers.front().picture;
  // A picture with frames holds them side by side, so one frame's width counts: 400 x 100 with 4
  // frames gives an aspect of 1.
  const double count = layers.front().frames && layers.front().frames->count > 1 ? layers.front().frames->count : 1;
  if (p.width <= 0 || p.height <= 0) return 1;
  return static_cast<double>(p.width) / count / static_cast<double>(p.height);
}

SkinRect SkinDecor::frame(SkinSize area) const {
  const double w = length(area.width), h = length(area.height);
  double W = width * shorterSide(area) / 390;
  W = std::max(width, W);
  // The cap comes last, so maxWidth wins if it is below width. With width 100 and maxWidth 150, a
  // shorter side of 780 gives 200 and then 150, while 300 gives about 77 and then 100.
  W = std::min(W, maxWidth);
  W = length(W);
  const double H = W / aspect();
  // Both offsets are fractions of the width, the vertical one too.
  const double dx = W * offset.x, dy = W * offset.y;
  switch (anchor) {
    case SkinAnchor::topLeading:
      return {dx, dy, W, H};
    case SkinAnchor::topTrailing:
      return {w - W + dx, dy, W, H};
    case SkinAnchor::bottomLeading:
      return {dx, h - H + dy, W, H};
    case SkinAnchor::bottomTrailing:
    // The title anchor shares the bottom trailing corner here; sceneryLayers leaves such
    // decorations out.
    case SkinAnchor::title:
      break;
  }
  return {w - W + dx, h - H + dy, W, H};
}

const std::vector<SkinPicture>* SkinDecor::firstChoices() const {
  for (const auto& l : layers)
    if (!l.choices.empty()) return &l.choices;
  return nullptr;
}

std::vector<std::vector<SkinPicture>> SkinDecor::allChoices() const {
  std::vector<std::vector<SkinPicture>> lists;
  for (const auto& l : layers)
    if (!l.choices.empty()) lists.push_back(l.choices);
  return lists;
}

const SkinDecor* SkinScene::titleDecor() const {
  for (const auto& d : decor)
    if (d.anchor == SkinAnchor::title) return &d;
  return nullptr;
}

// ---- songs

double SongView::noteProgress(std::size_t i, double time) const {
  const auto& n = song->notes[i];
  // Negative until the note's delay has passed, which the clamp turns into 0. With start 10, delay
  // 0.5 and duration 2, time 11.5 gives t = 1 and progress 0.5.
  const double t = std::max(0.0, time - start) - n.delay;
  // Written as a negation so that NaN also lands here; such a note jumps from 0 to 1 without a
  // division.
  if (!(n.animation.duration > 0)) return t >= 0 ? 1 : 0;
  return std::clamp(t / n.animation.duration, 0.0, 1.0);
}

SongView::Note SongView::note(std::size_t i, double time) const {
  const auto& n = song->notes[i];
  return {&n.glyph,
          length(n.size * slot.width),
          n.animation.pose(noteProgress(i, time)),
          {beak.x * slot.width, beak.y * slot.height}};
}

const SkinDecor* SingingBird::singingDecor(const Skin& skin) {
  for (const auto& d : skin.scene(SceneRole::home).decor)
    if (d.song) return &d;
  return nullptr;
}

const SkinDecor* SingingBird::singingDecor() { return singingDecor(SkinStore::shared().current()); }

SingingBird::SingingBird(double width, const Skin& skin, std::shared_ptr<platform::Executor> mainActor, SkinClock clock,
                         std::function<void()> changed)
    : width_(length(width)), mainActor_(std::move(mainActor)), clock_(std::move(clock)), changed_(std::move(changed)) {
  // A copy, so the skin may go away after construction. A singer without layers is dropped because
  // slot reads the first layer.
  if (const auto* d = singingDecor(skin); d && !d->layers.empty()) decor_ = *d;
  roundStart_ = clock_();
  schedule();
}

SingingBird::~SingingBird() {
  *alive_ = false;
  if (timer_) timer_->cancel();
}

void SingingBird::schedule() {
  if (!decor_ || !mainActor_) return;
  const double rest = decor_->song->length() + 0.2;
  // Each round arms the timer for the next. The token is checked before any member is touched,
  // since a callback that still runs after the destructor would find this gone.
  timer_ = mainActor_->postAfter(platform::Seconds(rest), [this, alive = std::weak_ptr<bool>(alive_)] {
    auto token = alive.lock();
    if (!token || !*token) return;
    ++round_;
    roundStart_ = clock_();
    schedule();
    if (changed_) changed_();
  });
}

SkinSize SingingBird::slot() const {
  if (!decor_) return {};
  const auto& reference = skinLayerPicture(decor_->layers.front());
  // The width is raised to at least 1 to avoid dividing by zero, and a negative height counts as
  // 0.
  return {width_, width_ * static_cast<double>(std::max<std::int64_t>(reference.height, 0)) /
                      static_cast<double>(std::max<std::int64_t>(1, reference.width))};
}

std::optional<SongView> SingingBird::songView() const {
  if (!decor_) return std::nullopt;
  // The view points into decor_, so it must not outlive the bird.
  return SongView{&*decor_->song, decor_->song->beak(*decor_), slot(), roundStart_};
}

// ---- decorations

DecorView::DecorView(SkinDecor decor, SkinSize size, std::shared_ptr<platform::Executor> mainActor, SkinClock clock,
                     std::function<void()> changed)
    : decor_(std::move(decor)),
      size_(size),
      mainActor_(std::move(mainActor)),
      clock_(std::move(clock)),
      changed_(std::move(changed)) {
  shownAt_ = changedAt_ = clock_();
}

DecorView::~DecorView() {
  *alive_ = false;
  if (notesTimer_) notesTimer_->cancel();
}

bool DecorView::takesTouches() const { return decor_.firstChoices() != nullptr || decor_.song.has_value(); }

bool DecorView::isHit(SkinPoint at) const {
  const auto r = rect();
  // An empty rectangle is refused before the division below. A point {30, 40} in a 60 x 80
  // rectangle is looked up at {0.5, 0.5}, and one opaque layer is enough for a hit.
  if (!(r.width > 0) || !(r.height > 0)) return false;
  for (const auto& layer : decor_.layers)
    if (SkinPicture::isOpaque(skinLayerPicture(layer).name, {at.x / r.width, at.y / r.height})) return true;
  return false;
}

void DecorView::tapped(SkinPoint at) {
  if (!isHit(at)) return;
  // Without a song a tap turns the alternatives; with one it sings, and turning them is left to
  // the swipe.
  if (!decor_.song) {
    nextAlternative();
    return;
  }
  // Reduced motion silences the singer as well, since the sound is started further down.
  if (reduceMotion) return;
  ++song_;
  notes_ = true;
  songStart_ = clock_();
  restartNotesTimer();
  if (decor_.song->sound) playSkinSound(*decor_.song->sound);
  if (changed_) changed_();
}

void DecorView::restartNotesTimer() {
  if (notesTimer_) notesTimer_->cancel();
  notesTimer_.reset();
  if (!mainActor_) return;
  notesTimer_ = mainActor_->postAfter(platform::Seconds(decor_.song->length()),
                                      [this, alive = std::weak_ptr<bool>(alive_), song = song_] {
                                        auto token = alive.lock();
                                        // A tap during a song starts the next one. The captured
                                        // number keeps a late timer of song 1 from ending the
                                        // notes of song 2.
                                        if (!token || !*token || song != song_) return;
                                        notes_ = false;
                                        if (changed_) changed_();
                                      });
}

void DecorView::swipeEnded(SkinPoint start, SkinPoint travel) {
  if (!decor_.song) return;
  const double dx = std::abs(travel.x), dy = std::abs(travel.y);
  // The drag must be clearly sideways and begin on the picture: {40, 20} passes as 30 < 40, {40,
  // 30} fails as 45 is not.
  if (1.5 * dy < dx && dx >= 36 && isHit(start)) nextAlternative();
}

void DecorView::nextAlternative() {
  const auto lists = decor_.allChoices();
  if (lists.empty()) return;
  advanceSkinChoice(lists.front(), {lists.begin() + 1, lists.end()});
  // Back to 0 ends the song's hold on the layers, which then run their own animation from
  // changedAt_.
  song_ = 0;
  notes_ = false;
  if (notesTimer_) notesTimer_->cancel();
  notesTimer_.reset();
  ++generation_;
  const bool moves = std::any_of(decor_.layers.begin(), decor_.layers.end(),
                                 [](const SkinLayer& l) { return l.animation.has_value(); });
  // Moving layers restart with the change, so they switch at once instead of fading.
  fade_ = moves || reduceMotion ? 0 : kSkinFadeSeconds;
  changedAt_ = clock_();
  if (changed_) changed_();
}

const SkinAnimation* DecorView::songAnimation() const {
  // The count stays at 1 or more after the notes have ended, so the song's animation remains in
  // force until the alternatives change.
  return song_ >= 1 && decor_.song ? &decor_.song->animation : nullptr;
}

MovingLayer DecorView::movingLayer(const SkinLayer& layer) const {
  MovingLayer m;
  if (const auto* s = songAnimation())
    m.animation = s;
  else if (layer.animation)
    m.animation = &*layer.animation;
  m.slot = rect().width;
  m.start = song_ >= 1 ? songStart_ : changedAt_;
  return m;
}

std::optional<SongView> DecorView::songView() const {
  if (!notes_ || !decor_.song) return std::nullopt;
  const auto r = rect();
  return SongView{&*decor_.song, decor_.song->beak(decor_), {r.width, r.height}, songStart_};
}

bool DecorView::isAnimating(double time) const {
  // Notes and a running fade count even under reduced motion, which rules out only the layers' own
  // movement below.
  if (notes_) return true;
  if (fade_ > 0 && time - changedAt_ < fade_) return true;
  if (reduceMotion) return false;
  const double start = song_ >= 1 ? songStart_ : changedAt_;
  for (const auto& layer : decor_.layers) {
    if (layer.frames && layer.frames->fps > 0 && layer.frames->count > 1) return true;  // a strip turns for ever
    if (!layer.animation) continue;
    const auto& a = songAnimation() ? *songAnimation() : *layer.animation;
    if (a.repeats || time - start < a.duration) return true;
  }
  return false;
}

SkinSize TitleDecorView::size() const {
  const auto* d = decor();
  if (!d) return {};
  const double w = length(d->width);
  return {w, w / d->aspect()};
}

// There is no clock and no callback here: a change shows only in generation_ and fade_, which the
// caller has to read.
void TitleDecorView::nextAlternative() {
  const auto* d = decor();
  if (!d) return;
  const auto lists = d->allChoices();
  if (lists.empty()) return;
  advanceSkinChoice(lists.front(), {lists.begin() + 1, lists.end()});
  ++generation_;
  fade_ = reduceMotion ? 0 : kSkinFadeSeconds;
}

// ---- scenery

TallPageLayout tallPageLayout(const SkinBackdrop& backdrop, SkinSize area) {
  const double w = length(area.width), h = length(area.height);
  TallPageLayout layout;
  layout.page = {0, 0, w, h};
  const auto& p = backdrop.picture;
  // A band of 0.5 would make the divisor below zero; the negated comparison also catches NaN. The
  // page then fills the whole area.
  if (p.width <= 0 || p.height <= 0 || !(backdrop.band < 0.5) || !std::isfinite(backdrop.band)) return layout;
  layout.c = (static_cast<double>(p.width) / static_cast<double>(p.height)) / (1 - 2 * backdrop.band);
  const bool noWider = h <= 1 ? w <= layout.c : layout.c >= w / h;
  if (noWider) return layout;
  // The page keeps the full height and stands at the right, the side takes the rest. With c =
  // 0.625 and an area of 800 x 600, the page is 375 wide and the side 425.
  const double f = h * layout.c;
  layout.page = {w - f, 0, f, h};
  layout.side = SkinRect{0, 0, w - f, h};
  layout.drawsSide = w - f > 0.5;
  return layout;
}

std::optional<PixelRect> sliceRect(std::int64_t width, std::int64_t height, double band, double slice) {
  if (width <= 0 || height <= 0 || !std::isfinite(band) || !std::isfinite(slice)) return std::nullopt;
  const double top = std::floor(band * static_cast<double>(height));
  // At least one column is cut, even for a slice of 0. A 200 x 400 picture with band 0.25 and
  // slice 0.1 gives x 0, y 100, width 20, height 200.
  const double sw = std::max(std::floor(slice * static_cast<double>(width)), 1.0);
  const double sh = std::floor((1 - 2 * band) * static_cast<double>(height));
  if (top < 0 || top >= static_cast<double>(height)) return std::nullopt;
  PixelRect r{0, static_cast<std::int64_t>(top), static_cast<std::int64_t>(std::min(sw, double(width))),
              static_cast<std::int64_t>(std::min(sh, static_cast<double>(height) - top))};
  if (r.width <= 0 || r.height <= 0) return std::nullopt;
  return r;
}

std::string sliceKey(const SkinBackdrop& backdrop) {
  return backdrop.picture.name + "|" + shortest(backdrop.band) + "|" + shortest(backdrop.slice);
}

std::shared_ptr<const platform::Image> SkinBackdrop::sliceImage() const {
  // skinSliceCache: main thread only, only ever added to.
  static std::map<std::string, std::shared_ptr<const platform::Image>, std::less<>> skinSliceCache;
  const auto key = sliceKey(*this);
  if (auto it = skinSliceCache.find(key); it != skinSliceCache.end()) return it->second;
  auto image = SkinPicture::image(picture.name);
  // Failures are not cached, so a later call tries again.
  if (!image) return nullptr;
  auto r = sliceRect(image->width, image->height, band, slice);
  if (!r) return nullptr;
  platform::Image cut;
  cut.width = static_cast<int>(r->width);
  cut.height = static_cast<int>(r->height);
  cut.rgba.reserve(static_cast<std::size_t>(r->width * r->height * 4));
  for (auto y = r->y; y < r->y + r->height; ++y) {
    // Rows are packed at 4 bytes a pixel, so the offset counts whole picture rows and the copy
    // takes only the slice's part.
    const auto* row = image->rgba.data() + static_cast<std::size_t>((y * image->width + r->x) * 4);
    cut.rgba.insert(cut.rgba.end(), row, row + r->width * 4);
  }
  auto shared = std::make_shared<const platform::Image>(std::move(cut));
  skinSliceCache.emplace(key, shared);
  return shared;
}

double stripHeight(const SkinStrip& strip, SkinSize area) {
  double H = strip.height * shorterSide(area) / 390;
  H = std::max(strip.height, H);
  // As in SkinDecor::frame, the cap is applied last and wins over the minimum.
  H = std::min(H, strip.maxHeight);
  return length(H);
}

double tileRepeat(std::int64_t pixelWidth) { return pixelWidth > 0 ? static_cast<double>(pixelWidth) / 2 : 0; }

// A strip of 800 x 200 pixels drawn 50 high repeats every 200 points. Unusable sizes give 0, which
// a caller must not step by.
double stripRepeat(std::int64_t pixelWidth, std::int64_t pixelHeight, double height) {
  if (pixelWidth <= 0 || pixelHeight <= 0 || !(height > 0)) return 0;
  return static_cast<double>(pixelWidth) * height / static_cast<double>(pixelHeight);
}

std::vector<SceneryLayer> sceneryLayers(const SkinScene& scene) {
  using K = SceneryLayer::Kind;
  std::vector<SceneryLayer> layers{{K::background, 0}, {K::backdrop, 0}};
  if (scene.backdrop.strip) layers.push_back({K::strip, 0});
  // The index is the one in scene.decor, not a running count: with a title in the middle of three,
  // the layers carry 0 and 2.
  for (std::size_t i = 0; i < scene.decor.size(); ++i)
    if (scene.decor[i].anchor != SkinAnchor::title) layers.push_back({K::decor, i});
  return layers;
}

}  // namespace chorvale::settings
