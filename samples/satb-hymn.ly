% A short SATB hymn written for the engine's sample pages: four staves per
% system (soprano, alto, tenor, bass), words under the soprano, two systems.
\version "2.24.1"
#(set-global-staff-size 20)
\paper {
  #(set-paper-size "a5")
  indent = 12\mm
  ragged-last-bottom = ##t
  print-page-number = ##f
}
\header {
  title = "Morning Light"
  composer = "Chorvale sample"
  tagline = ##f
}
global = { \key g \major \time 4/4 }

soprano = \relative c'' {
  \global
  g4 g a b | c2 b4 a | g a b d | a1 | \break
  b4 b c d | e2 d4 b | c b a a | g1 \bar "|."
}
alto = \relative c' {
  \global
  d4 d fis g | e2 g4 fis | d fis g g | fis1 |
  g4 g g g | g2 g4 g | e g g fis | d1 \bar "|."
}
tenor = \relative c' {
  \global
  b4 b d d | c2 d4 d | b d d d | d1 |
  d4 d e d | c2 d4 d | c d e d8 c | b1 \bar "|."
}
bass = \fixed c {
  \global
  g4 g fis g | c2 g4 d | g fis e b, | d1 |
  g4 g c b, | c2 b,4 g, | a, g, c d | g,1 \bar "|."
}
words = \lyricmode {
  Light of morn -- ing, gen -- tle day, lead us on the way;
  Bright -- er still the end -- less ray, hold us to the end.
}

\score {
  \new ChoirStaff <<
    \new Staff \with { instrumentName = "S." } \new Voice = "sop" \soprano
    \new Lyrics \lyricsto "sop" \words
    \new Staff \with { instrumentName = "A." } \alto
    \new Staff \with { instrumentName = "T." } { \clef "treble_8" \tenor }
    \new Staff \with { instrumentName = "B." } { \clef bass \bass }
  >>
  \layout { }
}
