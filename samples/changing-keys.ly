% A short choral page written for the engine's sample pages: a key change at
% each system, accidentals against the key in force (naturals that cancel it,
% sharps and flats inside the chords), and two singers on every stem of each
% staff, as in a close score.
\version "2.24.1"
#(set-global-staff-size 20)
\paper {
  #(set-paper-size "a5")
  indent = 12\mm
  ragged-last-bottom = ##t
  print-page-number = ##f
}
\header {
  title = "Changing Skies"
  composer = "Chorvale sample"
  tagline = ##f
}
global = { \time 4/4 }

women = \fixed c' {
  \global \key g \major
  <d g>4 <e a> <fis b> <g d'> | <f a>2 <e g>4 <d fis> | <g b>4 <a cis'> <b d'> <a c'> | <g b>1 | \break
  \key f \major
  <f a>4 <g bes> <a c'> <f d'> | <g b>2 <a c'>4 <gis b> | <a c'>4 <bes d'> <a c'> <g bes> | <f a>1 | \break
  \key d \major
  <fis a>4 <g b> <a d'> <fis a> | <g c'>2 <fis a>4 <e g> | <d f>4 <e g> <e gis> <e a> | <fis a>1 \bar "|."
}
men = \fixed c {
  \global \key g \major
  <g, b>4 <c c'> <d a> <b, g> | <f, c'>2 <c c'>4 <d a> | <e b>4 <a, e> <g, g> <d fis> | <g, d>1 |
  \key f \major
  <f, c>4 <e, c> <f, c> <d a> | <e, d>2 <f, a>4 <e, b> | <f, c>4 <bes, f> <f, a> <c bes> | <f, c>1 |
  \key d \major
  <d a>4 <g, b> <fis, d> <d a> | <c g>2 <d a>4 <a, cis> | <b, f>4 <a, e> <e b> <a, cis> | <d a>1 \bar "|."
}

\score {
  \new ChoirStaff <<
    \new Staff \with { instrumentName = "S. A." } \women
    \new Staff \with { instrumentName = "T. B." } { \clef bass \men }
  >>
  \layout { }
}
