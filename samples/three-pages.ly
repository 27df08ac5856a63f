% A short SATB chorale written for the engine's sample pages, printed on
% three pages of one system each. The alto rests through the second page,
% where its empty staff is left out, so that page prints three staves.
% pages: 3
\version "2.24.1"
#(set-global-staff-size 20)
\paper {
  #(set-paper-size "a5")
  indent = 12\mm
  ragged-bottom = ##t
  ragged-last-bottom = ##t
  print-page-number = ##f
}
\header {
  title = "Three Pages"
  composer = "Chorvale sample"
  tagline = ##f
}
global = { \key c \major \time 4/4 }
breaks = { s1*4 \pageBreak s1*4 \pageBreak s1*4 }

soprano = \fixed c'' {
  \global
  e4 d c d | e e e2 | d4 d d2 | e4 g g2 |
  e4 d c d | e e e c | d d e d | c1 |
  g4 g a g | f2 e | d4 e f d | c1 \bar "|."
}
alto = \fixed c' {
  \global
  g4 f e f | g g g2 | f4 f f2 | g4 e e2 |
  R1*4 |
  e4 e f e | d2 c | b,4 c d b, | c1 \bar "|."
}
tenor = \fixed c {
  \global
  c'4 b a g | g g g2 | g4 g g2 | g4 d' e'2 |
  c'4 b a g | g g g g | g g g g | e1 |
  e'4 e' f' e' | c'2 c' | g4 g a g | e1 \bar "|."
}
bass = \fixed c {
  \global
  c4 g, a, b, | c c c2 | g,4 g, g,2 | c4 g, c2 |
  c4 g, a, b, | c c c c | g, g, c g, | c1 |
  c4 c f c | f,2 c | g,4 c f, g, | c1 \bar "|."
}

\score {
  \new ChoirStaff <<
    \new Staff \with { instrumentName = "S." } << \soprano \breaks >>
    \new Staff \with { instrumentName = "A." \RemoveEmptyStaves } \alto
    \new Staff \with { instrumentName = "T." } { \clef "treble_8" \tenor }
    \new Staff \with { instrumentName = "B." } { \clef bass \bass }
  >>
  \layout { }
}
