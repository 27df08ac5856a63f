% A short chant-like page for the engine's sample pages: no meter printed,
% bar lines only where the phrases end, so the bars change length from
% system to system (two wholes, then three halves, then a free last line).
% The cantor's breves and the bass's whole-bar rests (a breve rest in the
% long bars, a whole rest in the shorter ones), a repeat with first and
% second endings, and grace notes before two notes.
\version "2.24.1"
#(set-global-staff-size 20)
\paper {
  #(set-paper-size "a5")
  indent = 12\mm
  ragged-last-bottom = ##t
  print-page-number = ##f
}
\header {
  title = "Evening Psalm"
  composer = "Chorvale sample"
  tagline = ##f
}

cantor = \fixed c' {
  \time 2/1
  a\breve | a1 g2 f | e2 f g a | a\breve | f1 e2 d | \break
  \time 3/2
  \repeat volta 2 { d2 e f | \grace b8 a1 g2 | }
  \alternative { { f1. | } { f2 e d | } }
  e1. | \break
  \time 5/4 f4 g a2 a4 |
  \time 4/4 \grace a8 g2 f |
  \time 2/1 d\breve \bar "|."
}
choir = \fixed c {
  \clef bass
  \time 2/1
  R\breve | d1 e | c2 d e f | f\breve | bes,1 a, | \break
  \time 3/2
  \repeat volta 2 { R1. | f1 e2 | }
  \alternative { { d1. | } { d2 a, bes, | } }
  a,1. | \break
  \time 5/4 d4 c f2 d4 |
  \time 4/4 bes,2 a, |
  \time 2/1 d\breve \bar "|."
}

\score {
  \new ChoirStaff <<
    \new Staff \with { instrumentName = "Cantor" } \cantor
    \new Staff \with { instrumentName = "Choir" } \choir
  >>
  \layout {
    \context { \Staff \omit TimeSignature }
  }
}
