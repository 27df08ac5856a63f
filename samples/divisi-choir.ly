% A short choral page written for the engine's sample pages: two staves per
% system under a choir bracket, soprano and alto sharing the upper staff and
% tenor and bass the lower, each pair printed as two heads on one stem.
\version "2.24.1"
#(set-global-staff-size 20)
\paper {
  #(set-paper-size "a5")
  indent = 12\mm
  ragged-last-bottom = ##t
  print-page-number = ##f
}
\header {
  title = "Quiet Waters"
  composer = "Chorvale sample"
  tagline = ##f
}
global = { \key c \major \time 4/4 }

women = \fixed c' {
  \global
  <e g>4 <f a> <g b> <e c'> | <f d'>2 <e c'>4 <d b> | <e c'>4 <f a> <e g> <d f> | <c e>1 | \break
  <e g>4 <g c'> <f a> <d f> | <e g>2 <d g>4 <d f> | <c e>4 <e g> <f a> <g b> | <g c'>1 | \break
  <a c'>4 <g b> <f a> <e g> | <f a>2 <e g>4 <d f> | <e g>4 <f a> <d g> <d f> | <e g>1 \bar "|."
}
men = \fixed c {
  \global
  <c g>4 <d a> <e g> <a, e> | <d a>2 <e g>4 <g, d> | <a, e>4 <d a> <c g> <b, g> | <c g>1 |
  <c g>4 <e g> <f a> <b, g> | <c g>2 <b, g>4 <g, b,> | <a, e>4 <c g> <d a> <g, d> | <c e>1 |
  <f a>4 <g d'> <d a> <c g> | <d a>2 <c g>4 <b, g> | <c g>4 <f a> <g, d> <g, b,> | <c g>1 \bar "|."
}

\score {
  \new ChoirStaff <<
    \new Staff \with { instrumentName = "S. A." } \women
    \new Staff \with { instrumentName = "T. B." } { \clef bass \men }
  >>
  \layout { }
}
