% A page with a one-line percussion staff, written for the engine's sample
% pages: a voice staff with words and a tambourine on one line below it,
% two systems.
\version "2.24.1"
#(set-global-staff-size 20)
\paper {
  #(set-paper-size "a5")
  indent = 14\mm
  ragged-last-bottom = ##t
  print-page-number = ##f
}
\header {
  title = "Marching Round"
  composer = "Chorvale sample"
  tagline = ##f
}
global = { \key d \major \time 2/4 }

tune = \relative c'' {
  \global
  a4 fis8 a | b4 a | g8 fis e d | e2 | fis4 a8 fis | g4 b |
  a8 g fis e | d2 \bar "|."
}
words = \lyricmode {
  Round and round we go, up and down the hill,
  march -- ing all the way, home a -- gain.
}
tamb = \drummode {
  \time 2/4
  tamb4 tamb8 tamb | tamb4 tamb | tamb8 tamb tamb tamb | tamb2 |
  tamb4 tamb8 tamb | tamb4 tamb | tamb8 tamb tamb tamb | tamb2 \bar "|."
}

\score {
  <<
    \new Staff \with { instrumentName = "Voice" } \new Voice = "v" \tune
    \new Lyrics \lyricsto "v" \words
    \new DrumStaff \with {
      instrumentName = "Tamb."
      \override StaffSymbol.line-count = #1
      drumStyleTable = #percussion-style
    } \tamb
  >>
  \layout { }
}
