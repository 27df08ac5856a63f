\version "2.24.1"
#(set-global-staff-size 20)
\paper {
  #(set-paper-size "a5")
  indent = 12\mm
  ragged-last-bottom = ##t
  print-page-number = ##f
}
\header {
  title = "Over the Notes"
  tagline = ##f
}
global = { \key c \major \time 4/4 }
upper = \relative c'' {
  \global
  g4( a b c) | d2( c4 b) | \once \set suggestAccidentals = ##t c4 b \once \set suggestAccidentals = ##t bes a | g1 | \break
  e'4( d c b) | a2( g4 a) | \once \set suggestAccidentals = ##t fis4 g a b | c1 \bar "|."
}
lower = \relative c' {
  \global
  e4( f g a) | b2( a4 g) | e4 \once \set suggestAccidentals = ##t fis f e | e1 |
  g4( g e g) | f2( e4 f) | g4 a b g | e1 \bar "|."
}
\score {
  \new ChoirStaff <<
    \new Staff \with { instrumentName = "S." } \upper
    \new Staff \with { instrumentName = "A." } \lower
  >>
  \layout { }
}
