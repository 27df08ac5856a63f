% A short two-part Russian verse written for the page-text tests: the title
% set in a sans face, the composer line, part labels and words in a serif
% face, two systems of two staves on A5, words under the upper staff.
% Rendered to russian-verse.png beside it as samples/render.sh renders:
%   lilypond -s --png -dresolution=300 -dpixmap-format=pnggray russian-verse.ly
\version "2.24.1"
#(set-global-staff-size 20)
\paper {
  #(set-paper-size "a5")
  #(define fonts (set-global-fonts #:roman "Liberation Serif" #:sans "DejaVu Sans" #:factor (/ staff-height pt 20)))
  indent = 18\mm
  ragged-last-bottom = ##t
  print-page-number = ##f
}
\header {
  title = \markup \sans "Вечерняя песня"
  composer = "Иван Петров"
  tagline = ##f
}
global = { \key f \major \time 4/4 }
upper = \relative c'' {
  \global
  a4 a g a | bes2 a | g4 f g a | f1 |
  c'4 c bes a | g2 a | bes4 a g g | f1 \bar "|."
}
lower = \relative c' {
  \global
  f4 f e f | g2 f | e4 d e e | c1 |
  f4 f f f | e2 f | d4 f f e | c1 \bar "|."
}
words = \lyricmode {
  Све -- те ти -- хий, свя -- той сла -- вы, ти -- хий ве -- чер,
  тём -- ный лес и ти -- хо по -- ле спит.
}
\score {
  \new ChoirStaff <<
    \new Staff \with { instrumentName = "Сопрано" } \new Voice = "up" \upper
    \new Lyrics \lyricsto "up" \words
    \new Staff \with { instrumentName = "Альт" } \lower
  >>
  \layout { }
}
