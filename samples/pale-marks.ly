% A short page for the ink re-reads that look at pale and small marks: a
% tune and a bass on a braced pair of staves whose note heads print with
% their inner part shaded grey, as a pencil fill, and whose bar lines print
% pale grey, with tenuto dashes over and under notes of both staves; two
% systems.
\version "2.24.1"
#(set-global-staff-size 20)
\paper {
  #(set-paper-size "a5")
  indent = 0\mm
  ragged-last-bottom = ##t
  print-page-number = ##f
}
\header {
  title = "Pale Ink"
  composer = "Chorvale sample"
  tagline = ##f
}
global = { \key g \major \time 4/4 }
% A head printed black with its inner part shaded grey, as a pencil fill.
#(define (shaded-head grob)
   (let* ((head (ly:note-head::print grob))
          (cx (interval-center (ly:stencil-extent head X)))
          (cy (interval-center (ly:stencil-extent head Y)))
          (inner (ly:stencil-translate
                  (ly:stencil-scale (ly:stencil-translate head (cons (- cx) (- cy))) 0.72 0.6)
                  (cons cx cy))))
     (ly:stencil-add head (stencil-with-color inner (rgb-color 0.4 0.4 0.4)))))
upper = \relative c'' {
  \global
  g4-- a b-- c | d4 c-- b a | g4 b-- d b | a1 | \break
  b4-- c d-- e | d4 c b-- a | g4-- a b a | g1 \bar "|."
}
lower = \relative c {
  \global \clef bass
  g4 g'-- g g | fis4-- e d-- c | b4 g-- b d | d1 |
  g4 e-- b c | d4-- e g, d'-- | e4 c d-- d | g,1 \bar "|."
}
\score {
  \new PianoStaff <<
    \new Staff = "up" \upper
    \new Staff = "down" \lower
  >>
  \layout {
    \context {
      \Staff
      \override NoteHead.stencil = #shaded-head
      \override BarLine.color = #(rgb-color 0.8 0.8 0.8)
    }
    \context {
      \PianoStaff
      \override SpanBar.color = #(rgb-color 0.8 0.8 0.8)
    }
  }
}
