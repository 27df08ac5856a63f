% Four staves in a bracket, three systems of four bars (7 to 18) on A4, for the
% page-text tests: LilyPond prints each system's first bar number small,
% just above the bracket's hook.
% Rendered to bracketed-numbers.png beside it as samples/render.sh renders:
%   lilypond -s --png -dresolution=300 -dpixmap-format=pnggray bracketed-numbers.ly
\version "2.24.1"
#(set-global-staff-size 16)
\paper {
  #(set-paper-size "a4")
  indent = 0\mm
  ragged-last-bottom = ##t
  print-page-number = ##f
}
\header { tagline = ##f }
global = { \key es \major \time 3/4 }
sop = \relative c'' { \global \set Score.currentBarNumber = #7
  g4 bes as | g2 f4 | es4 g bes | c2. \break
  bes4 as g | f2 es4 | g4 f es | d2. \break
  es4 g bes | c2 bes4 | as4 g f | es2. \bar "|." }
alto = \relative c' { \global
  es4 es f | es2 d4 | es4 es g | as2. |
  g4 f es | d2 c4 | es4 d c | bes2. |
  bes4 es g | as2 g4 | f4 es d | es2. }
ten = \relative c' { \global \clef bass
  bes4 bes c | bes2 as4 | g4 bes es | es2. |
  es4 c bes | bes2 g4 | bes4 bes as | f2. |
  g4 bes es | es2 es4 | c4 bes as | g2. }
bass = \relative c { \global \clef bass
  es4 g as | bes2 bes,4 | c4 es g | as2. |
  es4 f g | bes,2 c4 | g4 bes c | bes2. |
  es4 es es | as,2 es'4 | as,4 bes bes | es2. }
\score {
  \new ChoirStaff <<
    \new Staff \sop
    \new Staff \alto
    \new Staff \ten
    \new Staff \bass
  >>
  \layout { }
}
