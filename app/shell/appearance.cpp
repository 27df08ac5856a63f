/*
 * Builds one style sheet from a skin's colours, as text for the GTK style engine. Window colours
 * come first, then titles, the tab bar and the library rows, with the library's own palette rules
 * at the end. Nothing is kept between calls, so a change of skin needs a new sheet.
 */
#include "shell/appearance.hpp"

#include "library/score_row.hpp"

namespace chorvale::shell {

std::string appearanceCss(const settings::Skin& skin) {
  const auto& c = skin.colors;
  std::string css;
  // The theme's own window colour too, so that what it draws behind the
  // screens is the skin's.
  css += "@define-color window_bg_color " + settings::cssRgba(c.background, 1) + ";\n";
  css += "@define-color window_fg_color " + settings::cssRgba(c.ink, 1) + ";\n";
  css += "window, window.background { background-color: " + settings::cssRgba(c.background, 1) +
         "; color: " + settings::cssRgba(c.ink, 1) + "; }\n";
  css += ".title-1, .cv-large-title { font-family: serif; font-weight: bold; font-size: 34pt; color: " +
         settings::cssRgba(c.ink, 1) + "; }\n";
  css += ".title, .cv-title { font-family: serif; font-weight: bold; font-size: 19pt; color: " +
         settings::cssRgba(c.ink, 1) + "; }\n";
  // The line above the bar is a shadow, not a border, so it takes no height from the layout. At
  // 0.92 the bar lets a little of what lies behind it through.
  css += ".chorvale-tab-bar { background-color: " + settings::cssRgba(c.background, 0.92) + "; box-shadow: 0 -1px " +
         settings::cssRgba(c.line, 1) + "; }\n";
  css += ".chorvale-tab-bar button { color: " + settings::cssRgba(c.inkMuted, 1) + "; }\n";
  css += ".chorvale-tab-bar button:checked { color: " + settings::cssRgba(c.accent, 1) + "; background: none; }\n";
  css += "entry.search:focus-within, searchbar entry:focus-within { outline: none; box-shadow: none; }\n";
  css += ".cv-library, .cv-library row { background: none; }\n";
  css += ".cv-row { padding: 4px 16px; }\n";
  css += ".cv-row-title { font-family: serif; font-weight: bold; font-size: 20px; }\n";
  css += ".cv-row-subtitle { font-weight: 600; font-size: 12.5px; }\n";
  css += ".cv-thumbnail { border-radius: 12px; }\n";
  css += ".cv-badge { border-radius: 999px; padding: 4px 9px; font-weight: bold; font-size: 11px; }\n";
  css += ".cv-menu-header { font-weight: bold; font-size: 11px; padding: 4px 10px 2px 10px; }\n";
  // Appended last, so at equal specificity these rules win over the ones above.
  css += library::paletteCss(c);
  return css;
}

}  // namespace chorvale::shell
