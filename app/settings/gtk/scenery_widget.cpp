/*
 * Paints skin scenery, a singing bird and a title decoration onto GTK snapshots, asking the view
 * models for positions, poses and fades at the time their clock gives. Pictures become textures
 * through displayImage, whose cache the widgets share. In the scenery, gestures look up a
 * decoration and hand it the event; a change in a view comes back through a callback that queues a
 * draw and starts the frame tick. The stored tick id also says whether a tick is running, so it
 * must return to zero when the callback ends. Pushes and saves on a snapshot nest and have to be
 * undone in reverse order.
 */
#include "settings/gtk/scenery_widget.hpp"

#include <cmath>
#include <map>

#include "platform/image_service.hpp"
#include "settings/skin_resources.hpp"

namespace chorvale::settings::gtk {

namespace {

// The caller owns the returned reference. g_bytes_new copies the pixels and the texture keeps its
// own hold on that copy, so neither the image nor the local bytes need to outlive this call. Rows
// must be packed without padding: the stride is width times four.
GdkTexture* textureOf(const platform::Image& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkTexture* t = gdk_memory_texture_new(image.width, image.height, GDK_MEMORY_R8G8B8A8, bytes,
                                         static_cast<gsize>(image.width) * 4);
  g_bytes_unref(bytes);
  return t;
}

GdkRGBA rgba(SkinColor c) {
  return {static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
          static_cast<float>(c.opacity)};
}

graphene_rect_t rect(double x, double y, double w, double h) {
  // A negative size becomes zero instead of a flipped rectangle: a width of -3 gives 0.
  return GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y), static_cast<float>(std::max(0.0, w)),
                            static_cast<float>(std::max(0.0, h)));
}

// Slices by the image they were cut into (skinSliceCache keeps those alive).
GdkTexture* sliceTexture(const std::shared_ptr<const platform::Image>& image) {
  // The address is the whole key and the map holds no share of the image, so a cut image must stay
  // alive as long as its entry: another image at the same address would be given the first one's
  // texture.
  static std::map<const platform::Image*, GdkTexture*> textures;
  if (auto it = textures.find(image.get()); it != textures.end()) return it->second;
  return textures.emplace(image.get(), textureOf(*image)).first->second;
}

void appendTexture(GtkSnapshot* s, GdkTexture* t, double x, double y, double w, double h) {
  // Written as !(w > 0) so that NaN is turned away along with zero and negative sizes.
  if (!t || !(w > 0) || !(h > 0)) return;
  auto r = rect(x, y, w, h);
  gtk_snapshot_append_texture(s, t, &r);
}

// Lays a pose on the coming drawing of content w x h at the origin.
void pushPose(GtkSnapshot* s, const SkinPose& pose, SkinPoint origin, double w, double h, double slot) {
  const auto t = poseTransform(pose, origin, w, h, slot);
  graphene_matrix_t m;
  graphene_matrix_init_from_2d(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  gtk_snapshot_save(s);
  // A null first argument starts from the identity. The snapshot does not take over the caller's
  // reference, hence the unref after use.
  GskTransform* transform = gsk_transform_matrix(nullptr, &m);
  gtk_snapshot_transform(s, transform);
  gsk_transform_unref(transform);
  gtk_snapshot_push_opacity(s, std::clamp(pose.opacity, 0.0, 1.0));
}

// Undoes pushPose from the inside out: the opacity was pushed after the save, so it has to be
// popped before the restore. Each pushPose needs exactly one popPose.
void popPose(GtkSnapshot* s) {
  gtk_snapshot_pop(s);
  gtk_snapshot_restore(s);
}

}  // namespace

// Draws in slot coordinates, so the caller must already have moved the origin to the slot's
// corner. The artwork is either drawn as it stands, held at the plan's progress, or posed for the
// given time.
void drawLayer(GtkSnapshot* s, const SkinLayer& layer, const LayerPlan& plan, SkinSize slot, const MovingLayer& moving,
               double time) {
  if (plan.kind == LayerPlan::Kind::nothing) return;
  GdkTexture* t = displayImage(skinLayerPicture(layer).name);
  if (!t) return;
  auto drawArtwork = [&] {
    if (layer.frames) {
      // A frame strip: the frame on show, clipped to the slot.
      const auto count = std::max<std::int64_t>(1, layer.frames->count);
      // A plan with still frames keeps frame 0 on show whatever the time.
      const auto n = plan.stillFrames ? 0 : skinFrameIndex(*layer.frames, time);
      auto clip = rect(0, 0, slot.width, slot.height);
      gtk_snapshot_push_clip(s, &clip);
      // The whole strip is stretched to one slot width per frame and slid left. With a slot 40
      // wide, 4 frames and n = 2, a picture 160 wide starts at -80, so its part from 80 to 120
      // fills the slot and the clip hides the rest.
      appendTexture(s, displayImage(layer.picture.name), -slot.width * static_cast<double>(n), 0,
                    slot.width * static_cast<double>(count), slot.height);
      gtk_snapshot_pop(s);
    } else {
      appendTexture(s, t, 0, 0, slot.width, slot.height);
    }
  };
  if (plan.kind == LayerPlan::Kind::artwork) {
    drawArtwork();
    return;
  }
  // A posed plan ignores the time, so it looks the same on every frame. Both kinds that get here
  // read the origin from plan.animation, which therefore must not be null.
  const SkinPose pose = plan.kind == LayerPlan::Kind::posed ? plan.animation->pose(plan.progress) : moving.pose(time);
  pushPose(s, pose, plan.animation->origin, slot.width, slot.height, slot.width);
  drawArtwork();
  popPose(s);
}

// The returned texture is borrowed: the cache owns it and releases it when the same name comes
// back with a newly decoded picture. Use it at once, or take a reference to keep it.
GdkTexture* displayImage(std::string_view name) {
  // skinDisplayCache: main thread only, a failure is not kept.
  // Each texture remembers the decoded picture it was made from, so that
  // pictures loaded through other resources get textures of their own.
  struct Entry {
    std::shared_ptr<const platform::Image> image;
    GdkTexture* texture = nullptr;
  };
  static std::map<std::string, Entry, std::less<>> skinDisplayCache;
  auto image = SkinPicture::image(name);
  if (!image) return nullptr;
  auto it = skinDisplayCache.find(name);
  // Comparing pointers is enough because the entry shares ownership of its image: the address
  // cannot be reused for another picture while the entry holds it.
  if (it != skinDisplayCache.end() && it->second.image == image) return it->second.texture;
  GdkTexture* texture = textureOf(*image);
  if (it != skinDisplayCache.end()) {
    g_object_unref(it->second.texture);
    it->second = {image, texture};
  } else {
    skinDisplayCache.emplace(std::string(name), Entry{image, texture});
  }
  return texture;
}

SceneryWidget::SceneryWidget(const Skin& skin, SkinScene scene, std::shared_ptr<platform::Executor> mainActor,
                             SkinClock clock)
    : background_(skin.colors.background),
      notes_(skin.colors.inkSoft),
      scene_(std::move(scene)),
      mainActor_(std::move(mainActor)),
      clock_(std::move(clock)) {
  set_overflow(Gtk::Overflow::HIDDEN);
  gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  // The order of sceneryLayers becomes the order of decor_, which the drawing follows forwards and
  // decorAt backwards. Views start with an empty size and get a real one at the first allocation.
  for (const auto& layer : sceneryLayers(scene_))
    if (layer.kind == SceneryLayer::Kind::decor)
      decor_.push_back(std::make_unique<DecorView>(scene_.decor[layer.decor], SkinSize{}, mainActor_, clock_,
                                                   [this] { changed(); }));

  auto click = Gtk::GestureClick::create();
  click->signal_released().connect([this](int, double x, double y) {
    // The view receives the point relative to its own corner: a tap at (130, 50) on a decoration
    // at (100, 40) arrives as (30, 10).
    if (auto* d = decorAt(x, y)) {
      const auto r = d->rect();
      d->tapped({x - r.x, y - r.y});
    }
  });
  add_controller(click);
  auto drag = Gtk::GestureDrag::create();
  // The end signal reports only the offset from the start, so the starting point is kept here for
  // it.
  drag->signal_drag_begin().connect([this](double x, double y) {
    dragX_ = x;
    dragY_ = y;
  });
  drag->signal_drag_end().connect([this](double dx, double dy) {
    // Short drags are not swipes: (20, 10) is about 22.4 long and ignored, (20, 15) is 25 and
    // counts. The swipe goes to the decoration under the starting point, wherever the drag ended.
    if (std::hypot(dx, dy) < 24) return;
    if (auto* d = decorAt(dragX_, dragY_)) {
      const auto r = d->rect();
      d->swipeEnded({dragX_ - r.x, dragY_ - r.y}, {dx, dy});
    }
  });
  add_controller(drag);
}

SceneryWidget::~SceneryWidget() {
  if (tick_ && gobj()) remove_tick_callback(tick_);
  // The views' change callback captures this widget, so they are dropped while its members are
  // still whole.
  decor_.clear();  // their timers go with them
}

void SceneryWidget::setReduceMotion(bool reduce) {
  reduceMotion_ = reduce;
  for (auto& d : decor_) d->reduceMotion = reduce;
  changed();
}

DecorView* SceneryWidget::decorAt(double x, double y) const {
  // Searched from the last drawn to the first, so the topmost decoration wins; one that takes no
  // touches is passed over and lets those beneath answer. Left and top edges count as inside,
  // right and bottom do not, so two decorations that merely touch never both claim a point.
  for (auto it = decor_.rbegin(); it != decor_.rend(); ++it) {
    const auto r = (*it)->rect();
    if ((*it)->takesTouches() && x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return it->get();
  }
  return nullptr;
}

void SceneryWidget::size_allocate_vfunc(int width, int height, int) {
  // Each view is told the size of the whole widget, not of its own place in it.
  for (auto& d : decor_) d->setSize({static_cast<double>(width), static_cast<double>(height)});
  startTicking();
}

void SceneryWidget::on_unmap() {
  if (tick_) remove_tick_callback(tick_);
  // Without the reset, startTicking would take the removed callback for a running one and never
  // add another.
  tick_ = 0;
  Gtk::Widget::on_unmap();
}

void SceneryWidget::changed() {
  queue_draw();
  startTicking();
}

void SceneryWidget::startTicking() {
  // At most one tick runs at a time, and none while the widget is unmapped.
  if (tick_ || !get_mapped()) return;
  tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    // Queued before the test, so the tick that finds everything at rest still gets its resting
    // state drawn.
    queue_draw();
    const double now = clock_();
    for (const auto& d : decor_)
      if (d->isAnimating(now)) return true;
    // Returning false makes GTK drop the callback itself; the id is cleared so that nobody removes
    // it a second time and the next change can start a new tick.
    tick_ = 0;
    return false;
  });
}

void SceneryWidget::drawBackdrop(GtkSnapshot* s, double w, double h) const {
  const auto& b = scene_.backdrop;
  auto image = SkinPicture::image(b.picture.name);
  GdkTexture* t = displayImage(b.picture.name);
  if (image && t) {
    switch (b.fit) {
      case BackdropFit::tile: {
        const double tw = tileRepeat(image->width), th = tileRepeat(image->height);
        if (tw > 0 && th > 0) {
          auto bounds = rect(0, 0, w, h), child = rect(0, 0, tw, th);
          gtk_snapshot_push_repeat(s, &bounds, &child);
          appendTexture(s, t, 0, 0, tw, th);
          gtk_snapshot_pop(s);
        }
        break;
      }
      case BackdropFit::cover: {
        // The larger ratio fills both directions and the excess is cut evenly. A 200 x 100 picture
        // in a 400 x 300 widget gets max(2, 3) = 3, becomes 600 x 300 and starts at x = -100.
        const double scale = std::max(w / image->width, h / image->height);
        const double cw = image->width * scale, ch = image->height * scale;
        auto clip = rect(0, 0, w, h);
        gtk_snapshot_push_clip(s, &clip);
        appendTexture(s, t, (w - cw) / 2, (h - ch) / 2, cw, ch);
        gtk_snapshot_pop(s);
        break;
      }
      case BackdropFit::tallPage: {
        const auto layout = tallPageLayout(b, {w, h});
        if (layout.side && layout.drawsSide) {
          if (auto slice = b.sliceImage()) {
            const auto& side = *layout.side;
            // The clip reaches one pixel past the side's right edge. The page is drawn later and
            // covers whatever the two share.
            auto clip = rect(side.x, side.y, side.width + 1, side.height);
            gtk_snapshot_push_clip(s, &clip);
            gtk_snapshot_save(s);
            // Mirrors the slice about its own vertical centre line. With side.x = 0 and a width of
            // 99 the centre is 50; the slice is drawn from -50 to 50 and lands on 100 to 0. Only x
            // is flipped, so side.y is still used as it is.
            auto centre = GRAPHENE_POINT_INIT(static_cast<float>(side.x + (side.width + 1) / 2), 0.f);
            gtk_snapshot_translate(s, &centre);
            gtk_snapshot_scale(s, -1, 1);
            appendTexture(s, sliceTexture(slice), -(side.width + 1) / 2, side.y, side.width + 1, side.height);
            gtk_snapshot_restore(s);
            gtk_snapshot_pop(s);
          }
        }
        const auto& page = layout.page;
        // The same filling as cover, measured against the page rectangle instead of the widget.
        const double scale = std::max(page.width / image->width, page.height / image->height);
        const double cw = image->width * scale, ch = image->height * scale;
        auto clip = rect(page.x, page.y, page.width, page.height);
        gtk_snapshot_push_clip(s, &clip);
        appendTexture(s, t, page.x + (page.width - cw) / 2, page.y + (page.height - ch) / 2, cw, ch);
        gtk_snapshot_pop(s);
        break;
      }
    }
  }
  if (const auto& strip = b.strip) {
    const double H = stripHeight(*strip, {w, h});
    auto stripImage = SkinPicture::image(strip->picture.name);
    GdkTexture* st = displayImage(strip->picture.name);
    // A strip picture that did not load gives 0, which skips the drawing below. The strip does not
    // depend on the backdrop picture and is drawn even when that one is missing.
    const double repeat = stripImage ? stripRepeat(stripImage->width, stripImage->height, H) : 0;
    if (H > 0 && st && repeat > 0) {
      // The strip stands on the bottom edge and repeats from the left: with h = 600 and H = 80 it
      // starts at y = 520.
      auto bounds = rect(0, h - H, w, H), child = rect(0, h - H, repeat, H);
      gtk_snapshot_push_repeat(s, &bounds, &child);
      appendTexture(s, st, 0, h - H, repeat, H);
      gtk_snapshot_pop(s);
    }
  }
}

void SceneryWidget::drawDecor(GtkSnapshot* s, const DecorView& view, double time) const {
  const auto r = view.rect();
  if (!(r.width > 0) || !(r.height > 0)) return;
  const auto& decor = view.decor();
  gtk_snapshot_save(s);
  auto at = GRAPHENE_POINT_INIT(static_cast<float>(r.x), static_cast<float>(r.y));
  gtk_snapshot_translate(s, &at);
  double opacity = decor.opacity;
  // The fade scales the decoration's own opacity: 0.1 into a fade of 0.4, an opacity of 0.8 is
  // drawn at 0.2. A fade of zero skips the division and shows the change at once.
  if (view.fade() > 0) opacity *= std::clamp((time - view.changedAt()) / view.fade(), 0.0, 1.0);
  // One opacity group holds all layers and the notes, so overlapping parts fade as a single
  // picture.
  gtk_snapshot_push_opacity(s, std::clamp(opacity, 0.0, 1.0));
  for (const auto& layer : decor.layers) {
    const auto plan = planLayer(layer, view.songAnimation(), view.reduceMotion);
    drawLayer(s, layer, plan, {r.width, r.height}, view.movingLayer(layer), time);
  }
  if (auto song = view.songView()) drawSong(s, const_cast<SceneryWidget&>(*this), *song, notes_, time);
  gtk_snapshot_pop(s);
  gtk_snapshot_restore(s);
}

void drawSong(GtkSnapshot* s, Gtk::Widget& widget, const SongView& song, SkinColor colour, double time) {
  for (std::size_t i = 0; i < song.song->notes.size(); ++i) {
    const auto note = song.note(i, time);
    if (!(note.fontSize > 0) || !(note.pose.opacity > 0)) continue;
    // Laid out once per glyph and size, not on every frame.
    static std::map<std::pair<std::string, double>, Glib::RefPtr<Pango::Layout>> layouts;
    // The first use of a glyph and size leaves an empty entry here, which is filled just below.
    // The colour is not in the key because it is given only when the layout is drawn.
    auto& layout = layouts[{*note.glyph, note.fontSize}];
    if (!layout) {
      layout = widget.create_pango_layout(*note.glyph);
      Pango::FontDescription font("Sans");
      // An absolute size is in Pango units, not points: 16 becomes 16 * 1024 = 16384.
      font.set_absolute_size(note.fontSize * PANGO_SCALE);
      layout->set_font_description(font);
    }
    int lw = 0, lh = 0;
    layout->get_pixel_size(lw, lh);
    gtk_snapshot_save(s);
    // Puts the layout's middle on the note's centre: a 12 x 20 layout centred on (50, 30) starts
    // at (44, 20).
    auto at =
        GRAPHENE_POINT_INIT(static_cast<float>(note.centre.x - lw / 2.0), static_cast<float>(note.centre.y - lh / 2.0));
    gtk_snapshot_translate(s, &at);
    // The content size is the glyph's, but the last argument is the width of the song's slot, just
    // as drawLayer passes the width of its slot.
    pushPose(s, note.pose, {0.5, 0.5}, lw, lh, song.slot.width);
    const auto c = rgba(colour);
    gtk_snapshot_append_layout(s, layout->gobj(), &c);
    popPose(s);
    gtk_snapshot_restore(s);
  }
}

SingingBirdWidget::SingingBirdWidget(double width, const Skin& skin, std::shared_ptr<platform::Executor> mainActor,
                                     SkinClock clock)
    : notes_(skin.colors.inkSoft),
      clock_(clock),
      bird_(width, skin, std::move(mainActor), clock, [this] { queue_draw(); }) {
  gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  const auto slot = bird_.slot();
  // Rounded up so the slot is never cut: 47.2 asks for 48. snapshot_vfunc centres the slot in
  // whatever is granted.
  set_size_request(static_cast<int>(std::ceil(slot.width)), static_cast<int>(std::ceil(slot.height)));
}

// Redraws every frame while shown: the song repeats for as long as the bird is there.
void SingingBirdWidget::on_map() {
  Gtk::Widget::on_map();
  // A bird without a decoration has nothing to draw and gets no tick. The callback never ends by
  // itself, so on_unmap or the destructor has to remove it.
  if (bird_.decor() && !tick_)
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
      queue_draw();
      return true;
    });
}

void SingingBirdWidget::on_unmap() {
  if (tick_) remove_tick_callback(tick_);
  tick_ = 0;
  Gtk::Widget::on_unmap();
}

// A widget that GTK has already destroyed has dropped its tick callbacks.
SingingBirdWidget::~SingingBirdWidget() {
  if (tick_ && gobj()) remove_tick_callback(tick_);
}

void SingingBirdWidget::setReduceMotion(bool reduce) {
  reduceMotion_ = reduce;
  queue_draw();
}

void SingingBirdWidget::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const auto* decor = bird_.decor();
  if (!decor) return;
  GtkSnapshot* s = snapshot->gobj();
  const double time = clock_();
  const auto slot = bird_.slot();
  gtk_snapshot_save(s);
  auto at = GRAPHENE_POINT_INIT(static_cast<float>((get_width() - slot.width) / 2),
                                static_cast<float>((get_height() - slot.height) / 2));
  gtk_snapshot_translate(s, &at);
  // One round start serves every layer, which keeps them in step with each other.
  const MovingLayer moving{&decor->song->animation, slot.width, bird_.roundStart(), false};
  for (const auto& layer : decor->layers)
    drawLayer(s, layer, planLayer(layer, &decor->song->animation, reduceMotion_), slot, moving, time);
  if (auto song = bird_.songView()) drawSong(s, *this, *song, notes_, time);
  gtk_snapshot_restore(s);
}

TitleDecorWidget::TitleDecorWidget(SkinScene scene, SkinClock clock)
    : clock_(std::move(clock)), model_(std::move(scene)) {
  gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  const auto size = model_.size();
  set_size_request(static_cast<int>(std::ceil(size.width)), static_cast<int>(std::ceil(size.height)));
  auto click = Gtk::GestureClick::create();
  click->signal_released().connect([this](int, double, double) {
    model_.nextAlternative();
    changedAt_ = clock_();
    queue_draw();
    // Each tap adds a tick of its own, and all of them read the same changedAt_, so they run until
    // the latest fade is over. Without a fade, the single draw queued above is enough.
    if (model_.fade() > 0)
      add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        queue_draw();
        return clock_() - changedAt_ < model_.fade();
      });
  });
  add_controller(click);
}

void TitleDecorWidget::setReduceMotion(bool reduce) {
  model_.reduceMotion = reduce;
  queue_draw();
}

void TitleDecorWidget::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const auto* decor = model_.decor();
  if (!decor) return;
  GtkSnapshot* s = snapshot->gobj();
  const auto size = model_.size();
  double opacity = decor->opacity;
  if (model_.fade() > 0) opacity *= std::clamp((clock_() - changedAt_) / model_.fade(), 0.0, 1.0);
  gtk_snapshot_save(s);
  auto at = GRAPHENE_POINT_INIT(static_cast<float>((get_width() - size.width) / 2),
                                static_cast<float>((get_height() - size.height) / 2));
  gtk_snapshot_translate(s, &at);
  gtk_snapshot_push_opacity(s, std::clamp(opacity, 0.0, 1.0));
  for (const auto& layer : decor->layers) {
    // There is no song here: a layer moves by its own animation, if it has one, counted from the
    // last change.
    MovingLayer still;
    still.animation = layer.animation ? &*layer.animation : nullptr;
    still.start = changedAt_;
    drawLayer(s, layer, planLayer(layer, nullptr, model_.reduceMotion), size, still, clock_());
  }
  gtk_snapshot_pop(s);
  gtk_snapshot_restore(s);
}

void SceneryWidget::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  GtkSnapshot* s = snapshot->gobj();
  const double w = get_width(), h = get_height();
  if (!(w > 0) || !(h > 0)) return;
  // Read once per frame, so all decorations are drawn for the same instant.
  const double time = clock_();
  const auto bg = rgba(background_);
  auto all = rect(0, 0, w, h);
  gtk_snapshot_append_color(s, &bg, &all);
  drawBackdrop(s, w, h);
  for (const auto& d : decor_) drawDecor(s, *d, time);
}

}  // namespace chorvale::settings::gtk
