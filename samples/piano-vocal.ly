% A two-staff piano-vocal page written for the engine's sample pages: the
% tune and its harmony on one braced pair of staves (treble and bass) with
% the words between them, three systems, on A4 paper (so that page
% preparation scales it down, as it does most pages).
\version "2.24.1"
#(set-global-staff-size 20)
\paper {
  #(set-paper-size "a4")
  indent = 0\mm
  ragged-last-bottom = ##t
  print-page-number = ##f
}
\header {
  title = "Evening Song"
  composer = "Chorvale sample"
  tagline = ##f
}
global = { \key f \major \time 3/4 \tempo "Andante" }

upper = \relative c'' {
  \global
  <a f>4\p <g e> <a f> | <c a>2 <bes g>4 | <a f> <g e> <f c> | <g e>2. | \break
  <a f>4 <bes g> <c a> | <d bes>2 <c a>4 | <bes g> <a f> <g e> | <a f>2. | \break
  <c a>4 <bes g> <a f> | <g e>2 <a f>4 | <g e> <f c> <e c> | <f c>2. \bar "|."
}
lower = \relative c {
  \global \clef bass
  f4 c f | f,2 g4 | a c a | c2. |
  f4 e f | bes,2 f'4 | c d c | f,2. |
  f'4 e d | c2 d4 | bes c c, | f2. \bar "|."
}
words = \lyricmode {
  Qui -- et falls the eve -- ning, soft and still;
  stars a -- bove the wa -- ters keep the hill;
  rest now, wea -- ry tra -- vel -- ler, rest well.
}

\score {
  \new PianoStaff <<
    \new Staff = "up" \new Voice = "tune" \upper
    \new Lyrics \lyricsto "tune" \words
    \new Staff = "down" \lower
  >>
  \layout { }
}
