% A short choir page for the page-text writers: soprano and alto as two
% voices on one staff with words under it, a hairpin after a dynamic, and a
% bass staff with an 8va line, under one choir bracket; two systems.
\version "2.24.1"
#(set-global-staff-size 20)
\paper {
  #(set-paper-size "a5")
  indent = 12\mm
  ragged-last-bottom = ##t
  print-page-number = ##f
}
\header {
  title = "Two Together"
  composer = "Chorvale sample"
  tagline = ##f
}
global = { \key c \major \time 4/4 }
upper = \relative c'' {
  \global \voiceOne
  g4\mf\< a b c | d2\! c4 b | c4 b a g | c1 | \break
  e4 d c b | a2 g4 a | b4 c d b | c1 \bar "|."
}
lower = \relative c' {
  \global \voiceTwo
  e4 f g a | b2 a4 g | e4 g f e | e1 |
  g4 g e g | f2 e4 f | g4 a b g | e1 \bar "|."
}
bass = \relative c {
  \global \clef bass
  c4 d e f | g2 a4 g | \ottava #1 c'4 d e f | g1 \ottava #0 |
  c,,4 b a g | f2 e4 d | g4 a b g | c1 \bar "|."
}
words = \lyricmode {
  Sing we now to -- ge -- ther, hold the light;
  stars a -- bove the wa -- ters, shine so bright.
}
\score {
  \new ChoirStaff <<
    \new Staff \with { instrumentName = "S. A." } <<
      \new Voice = "sop" \upper
      \new Voice = "alt" \lower
    >>
    \new Lyrics \lyricsto "sop" \words
    \new Staff \with { instrumentName = "B." } \bass
  >>
  \layout { }
}
