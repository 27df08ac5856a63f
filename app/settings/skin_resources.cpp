/*
 * Loads skin pictures and sounds through the installed services and remembers which alternative a
 * list of pictures shows. Two function-local statics hold the shared state, each behind its own
 * mutex: one has the services, decoded pictures and held sound, the other the chosen indices. A
 * request goes from a name to a checked file path and then to the image or audio service, with no
 * lock held during decoding or opening. installSkinResources comes first, since without services
 * pictures and sounds yield nothing.
 */
#include "settings/skin_resources.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <random>
#include <string>

namespace chorvale::settings {

namespace {

// The services and what was loaded through them. Pictures and the sound
// belong to the main thread; the lock only keeps an installation from
// racing a read.
struct ResourceState {
  std::mutex mutex;
  SkinResources resources;
  // The transparent comparator lets find() take a string_view without building a string.
  std::map<std::string, std::shared_ptr<const platform::Image>, std::less<>> skinImageCache;
  std::unique_ptr<platform::SoundPlayer> heldSound;
};

ResourceState& resourceState() {
  static ResourceState state;
  return state;
}

// Hands out a copy of the shared pointers, so a caller can go on using a service after the lock is
// released, even if an installation replaces it meanwhile.
SkinResources currentResources() {
  auto& state = resourceState();
  std::lock_guard lock(state.mutex);
  return state.resources;
}

// skinChoiceTable and its lock.
struct ChoiceTable {
  std::mutex skinChoiceLock;
  // Keyed by the name of a list's first picture, so lists that begin with the same picture share
  // one entry.
  std::map<std::string, std::int64_t, std::less<>> entries;
};

ChoiceTable& choiceTable() {
  static ChoiceTable table;
  return table;
}

// Explicit ranges keep the answer independent of the locale. Dots and slashes are refused, so
// "../x" never becomes part of a path.
bool isResourceName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The caller holds skinChoiceLock and passes a non-empty list. The first launch draw locks the
// resource mutex inside this one, so code holding the resource mutex must not ask for a choice. A
// recorded index is returned unclamped and may exceed a shorter list.
std::int64_t indexUnderLock(const ChoiceTable& table, const std::vector<SkinPicture>& among) {
  if (auto it = table.entries.find(among.front().name); it != table.entries.end()) return it->second;
  return skinDefaultChoice(among.size(), skinLaunchRandom());
}

}  // namespace

void installSkinResources(SkinResources resources) {
  auto& state = resourceState();
  // Declared outside the locked block so that the old player is stopped and destroyed after the
  // mutex is released.
  std::unique_ptr<platform::SoundPlayer> dropped;
  {
    std::lock_guard lock(state.mutex);
    state.resources = std::move(resources);
    state.skinImageCache.clear();
    dropped = std::move(state.heldSound);
  }
  if (dropped) dropped->stop();
}

std::optional<std::filesystem::path> skinResourceFile(std::string_view folder, std::string_view name,
                                                      std::string_view extension) {
  if (!isResourceName(name)) return std::nullopt;
  auto build = currentResources().build;
  if (!build) return std::nullopt;
  auto root = build->resourceFolder();
  if (!root) return std::nullopt;
  auto path = *root / std::string(folder) / (std::string(name) + "." + std::string(extension));
  // With an error code, a path whose status can't be read counts as absent instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

double skinRandomFraction(const std::array<std::uint8_t, 8>& bytes) {
  std::uint64_t bits = 0;
  // The first byte ends up most significant: 0x80 followed by seven zeros gives 0.5. The 53 bits
  // left after the shift are as many as a double holds exactly, so the conversion doesn't round up
  // to 1.
  for (auto b : bytes) bits = (bits << 8) | b;
  bits >>= 11;  // 53 bits
  return std::ldexp(static_cast<double>(bits), -53);
}

double skinRandomFraction() {
  std::array<std::uint8_t, 8> bytes{};
  bool filled = false;
  if (auto random = currentResources().random) {
    try {
      auto drawn = random->randomBytes(bytes.size());
      // A draw of the wrong length is discarded whole, and all eight bytes then come from the
      // fallback.
      if (drawn.size() == bytes.size()) {
        std::copy(drawn.begin(), drawn.end(), bytes.begin());
        filled = true;
      }
    } catch (const std::exception&) {
      // The system gave no secure bytes: an ordinary draw does for a picture choice.
    }
  }
  if (!filled) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
  }
  return skinRandomFraction(bytes);
}

double skinLaunchRandom() {
  // Drawn from whichever source is installed at the first call; a later installation doesn't
  // change it.
  static const double fraction = skinRandomFraction();
  return fraction;
}

std::int64_t skinDefaultChoice(std::size_t count, double launchFraction) {
  if (count == 0) return 0;
  const auto n = static_cast<std::int64_t>(count);
  const double scaled = std::floor(launchFraction * static_cast<double>(n));
  // Catches a negative fraction and also NaN, which fails every comparison.
  if (!(scaled >= 0)) return 0;
  // For three alternatives 0.7 gives floor(2.1) = 2, and a fraction of 1 is held at 2 as well. The
  // inner minimum comes before the cast so that a huge value stays within the integer's range.
  return std::min<std::int64_t>(n - 1, static_cast<std::int64_t>(std::min(scaled, static_cast<double>(n))));
}

std::int64_t skinChoiceIndex(const std::vector<SkinPicture>& among) {
  if (among.empty()) return 0;
  auto& table = choiceTable();
  std::lock_guard lock(table.skinChoiceLock);
  return indexUnderLock(table, among);
}

std::int64_t advanceSkinChoice(const std::vector<SkinPicture>& among,
                               const std::vector<std::vector<SkinPicture>>& together) {
  return advanceSkinChoice(among, together, skinRandomFraction());
}

std::int64_t advanceSkinChoice(const std::vector<SkinPicture>& among,
                               const std::vector<std::vector<SkinPicture>>& together, double fraction) {
  if (among.empty()) return 0;
  auto& table = choiceTable();
  std::lock_guard lock(table.skinChoiceLock);
  const auto count = static_cast<std::int64_t>(among.size());
  // The entry may have been recorded for a longer list, so it is brought into this one's range
  // first.
  const auto current = std::clamp<std::int64_t>(indexUnderLock(table, among), 0, count - 1);
  // A fraction outside [0, 1) would step onto the current alternative.
  const auto step = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(fraction * double(count - 1))), 0,
                                             std::max<std::int64_t>(count - 2, 0));
  // The step is at most count - 2, so the sum cannot come round to the current index. With four
  // alternatives, current 2 and fraction 0.5, the step is 1 and next is 4 % 4 = 0. A single
  // alternative stays at 0.
  const auto next = (current + 1 + step) % count;
  table.entries[among.front().name] = next;
  // The other lists get the same index even when they are shorter; skinChosen clamps it when a
  // picture is taken.
  for (const auto& list : together)
    if (!list.empty()) table.entries[list.front().name] = next;
  return next;
}

void forgetSkinChoices() {
  auto& table = choiceTable();
  std::lock_guard lock(table.skinChoiceLock);
  table.entries.clear();
}

const SkinPicture& skinLayerPicture(const SkinLayer& layer) {
  if (layer.choices.empty()) return layer.picture;
  return skinChosen(layer.choices, skinChoiceIndex(layer.choices));
}

std::shared_ptr<const platform::Image> SkinPicture::image(std::string_view name) {
  auto& state = resourceState();
  {
    std::lock_guard lock(state.mutex);
    if (auto it = state.skinImageCache.find(name); it != state.skinImageCache.end()) return it->second;
  }
  auto file = skinResourceFile(kSkinPictureFolder, name, "webp");
  auto images = currentResources().images;
  if (!file || !images) return nullptr;
  auto decoded = images->decode(*file);
  // Four bytes per pixel are required here because isOpaque indexes the buffer from width and
  // height without further checks.
  if (!decoded || decoded->width <= 0 || decoded->height <= 0 ||
      decoded->rgba.size() != static_cast<std::size_t>(decoded->width) * static_cast<std::size_t>(decoded->height) * 4)
    return nullptr;
  auto shared = std::make_shared<const platform::Image>(std::move(*decoded));
  std::lock_guard lock(state.mutex);
  // The mutex was free during decoding, so another load may have stored this name already; emplace
  // then keeps that entry and returns it, dropping the new copy.
  return state.skinImageCache.emplace(std::string(name), std::move(shared)).first->second;
}

bool SkinPicture::isOpaque(std::string_view name, SkinPoint at) {
  auto picture = image(name);
  if (!picture || !std::isfinite(at.x) || !std::isfinite(at.y)) return false;
  // Truncated toward zero, kept within reach of the bitmap so that a far
  // point cannot overflow.
  const auto px = static_cast<std::int64_t>(std::clamp(picture->width * at.x, -1e9, 1e9));
  const auto py = static_cast<std::int64_t>(std::clamp(picture->height * at.y, -1e9, 1e9));
  // The upper bounds are exclusive, so px - 6 up to px + 7 spans 13 columns; at the left edge
  // columns 0 to 6 remain. A point far outside leaves an empty range and the answer false.
  const auto x0 = std::max<std::int64_t>(px - 6, 0), x1 = std::min<std::int64_t>(px + 7, picture->width);
  const auto y0 = std::max<std::int64_t>(py - 6, 0), y1 = std::min<std::int64_t>(py + 7, picture->height);
  for (auto y = y0; y < y1; ++y)
    for (auto x = x0; x < x1; ++x)
      if (picture->rgba[static_cast<std::size_t>((y * picture->width + x) * 4 + 3)] > 40) return true;
  return false;
}

void stopSkinSound() {
  auto& state = resourceState();
  std::unique_ptr<platform::SoundPlayer> dropped;
  {
    std::lock_guard lock(state.mutex);
    // Taken out under the lock but stopped after it, as in installSkinResources.
    dropped = std::move(state.heldSound);
  }
  if (dropped) dropped->stop();
}

void playSkinSound(std::string_view name) {
  // Runs before the lookup, so a name without a file still silences the earlier sound.
  stopSkinSound();
  auto& state = resourceState();
  auto file = skinResourceFile(kSkinSoundFolder, name, "wav");
  auto audio = currentResources().audio;
  if (!file || !audio) return;
  auto sound = audio->openSound(*file);
  if (!sound) return;
  sound->play();
  std::lock_guard lock(state.mutex);
  // Keeps the player alive beyond this call, where stopSkinSound can find it.
  state.heldSound = std::move(sound);
}

}  // namespace chorvale::settings
