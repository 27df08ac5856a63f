// Adaptive-precision orientation: the plain determinant when it is clearly
// away from zero, exact expansion arithmetic when rounding could flip its sign.
#include <cmath>

#include "geometry/triangulation.hpp"

namespace kyv::geometry::delaunator {
namespace {

// Largest relative rounding error of one double operation in round-to-nearest mode. The tails
// computed below exist only if each operation is rounded to double in the written order; algebraic
// reordering would simplify them to zero.
constexpr double kEpsilon = 1.1102230246251565e-16;  // 2^-53
constexpr double kSplitter = 134217729.0;            // 2^27 + 1
// Each bound is scaled by the size of the terms that went into a result. A screens the plain
// determinant, B the determinant of the rounded differences, and C together with kResultErrBound
// the value after its first tail correction.
constexpr double kResultErrBound = (3.0 + 8.0 * kEpsilon) * kEpsilon;
constexpr double kCcwErrBoundA = (3.0 + 16.0 * kEpsilon) * kEpsilon;
constexpr double kCcwErrBoundB = (2.0 + 12.0 * kEpsilon) * kEpsilon;
constexpr double kCcwErrBoundC = (9.0 + 64.0 * kEpsilon) * kEpsilon * kEpsilon;

// x + y == a + b exactly.
inline void two_sum(double a, double b, double& x, double& y) {
  // Works for either order of magnitude. With a = 1 and b = 2^-60, x rounds to 1, bv is 0 and av
  // is 1, so y recovers the lost 2^-60.
  x = a + b;
  const double bv = x - a;
  const double av = x - bv;
  y = (a - av) + (b - bv);
}

// The rounding error of x = a - b.
inline double two_diff_tail(double a, double b, double x) {
  const double bv = a - x;
  const double av = x + bv;
  return (a - av) + (bv - b);
}

inline void two_diff(double a, double b, double& x, double& y) {
  x = a - b;
  y = two_diff_tail(a, b, x);
}

// Shorter form of two_sum that needs a to be at least as large in magnitude as b; otherwise y can
// miss part of the error.
inline void fast_two_sum(double a, double b, double& x, double& y) {
  x = a + b;
  y = b - (x - a);
}

// Cuts the 53-bit significand into two halves short enough that the product of any two halves fits
// a double without rounding.
inline void split(double a, double& hi, double& lo) {
  const double c = kSplitter * a;
  const double big = c - a;
  hi = c - big;
  lo = a - hi;
}

// x + y == a * b exactly.
inline void two_product(double a, double b, double& x, double& y) {
  x = a * b;
  double ahi, alo, bhi, blo;
  split(a, ahi, alo);
  split(b, bhi, blo);
  // The partial products come off x from the largest to the smallest, so each subtraction is exact
  // and the remainder is the rounding error of x.
  const double err1 = x - ahi * bhi;
  const double err2 = err1 - alo * bhi;
  const double err3 = err2 - ahi * blo;
  y = alo * blo - err3;
}

// (a1 + a0) - (b1 + b0) as a four-term expansion, smallest term first.
inline void two_two_diff(double a1, double a0, double b1, double b0, double x[4]) {
  double i, j, k, l;
  two_diff(a0, b0, i, x[0]);
  two_sum(a1, i, j, k);
  two_diff(k, b1, l, x[1]);
  two_sum(j, l, x[3], x[2]);
}

// h = e + f, both expansions ordered by increasing magnitude; zero terms dropped.
int fast_expansion_sum_zeroelim(int elen, const double* e, int flen, const double* f, double* h) {
  // Merges by magnitude and carries the running sum in q. h needs room for elen + flen terms; the
  // return value is the number written, which is at least one.
  int ei = 0, fi = 0, hi = 0;
  double enow = e[0], fnow = f[0];
  double q, qnew, hh;
  // Past the end the current term becomes 0.0 instead of being read, so neither array is overrun.
  auto next_e = [&] { enow = ++ei < elen ? e[ei] : 0.0; };
  auto next_f = [&] { fnow = ++fi < flen ? f[fi] : 0.0; };
  // True when enow is smaller in magnitude than fnow, without calling fabs: 1 against -3 gives
  // false == false and takes e, 3 against 1 gives false == true and takes f.
  if ((fnow > enow) == (fnow > -enow)) {
    q = enow;
    next_e();
  } else {
    q = fnow;
    next_f();
  }
  // q holds the smallest term here, so the next one is at least as large and the shorter sum is
  // allowed. Later steps use two_sum because q has accumulated.
  if (ei < elen && fi < flen) {
    if ((fnow > enow) == (fnow > -enow)) {
      fast_two_sum(enow, q, qnew, hh);
      next_e();
    } else {
      fast_two_sum(fnow, q, qnew, hh);
      next_f();
    }
    q = qnew;
    if (hh != 0.0) h[hi++] = hh;
    while (ei < elen && fi < flen) {
      if ((fnow > enow) == (fnow > -enow)) {
        two_sum(q, enow, qnew, hh);
        next_e();
      } else {
        two_sum(q, fnow, qnew, hh);
        next_f();
      }
      q = qnew;
      if (hh != 0.0) h[hi++] = hh;
    }
  }
  while (ei < elen) {
    two_sum(q, enow, qnew, hh);
    next_e();
    q = qnew;
    if (hh != 0.0) h[hi++] = hh;
  }
  while (fi < flen) {
    two_sum(q, fnow, qnew, hh);
    next_f();
    q = qnew;
    if (hh != 0.0) h[hi++] = hh;
  }
  // The final q is the largest term and goes last. A sum of zero still writes one 0.0, which keeps
  // the caller's d[dlen - 1] valid.
  if (q != 0.0 || hi == 0) h[hi++] = q;
  return hi;
}

double estimate(int n, const double* e) {
  double q = e[0];
  for (int i = 1; i < n; ++i) q += e[i];
  return q;
}

// detsum is the sum of the magnitudes of both products. The work grows in stages, and each stage
// returns as soon as its error bound can no longer change the sign.
double orient2d_adapt(const DPoint& a, const DPoint& b, const DPoint& c, double detsum) {
  const double acx = a.x - c.x, bcx = b.x - c.x, acy = a.y - c.y, bcy = b.y - c.y;
  double detleft, detlefttail, detright, detrighttail;
  two_product(acx, bcy, detleft, detlefttail);
  two_product(acy, bcx, detright, detrighttail);
  double bexp[4];
  two_two_diff(detleft, detlefttail, detright, detrighttail, bexp);

  double det = estimate(4, bexp);
  double errbound = kCcwErrBoundB * detsum;
  if (det >= errbound || -det >= errbound) return det;

  // bexp is exact only for the rounded differences. These tails are what the subtractions of c
  // lost; if all are zero, det already has the right sign.
  const double acxtail = two_diff_tail(a.x, c.x, acx);
  const double bcxtail = two_diff_tail(b.x, c.x, bcx);
  const double acytail = two_diff_tail(a.y, c.y, acy);
  const double bcytail = two_diff_tail(b.y, c.y, bcy);
  if (acxtail == 0.0 && acytail == 0.0 && bcxtail == 0.0 && bcytail == 0.0) return det;

  errbound = kCcwErrBoundC * detsum + kResultErrBound * std::fabs(det);
  // Adds the products of one difference with one tail. The products of two tails are left out here
  // and covered by the bound.
  det += (acx * bcytail + bcy * acxtail) - (acy * bcxtail + bcx * acytail);
  if (det >= errbound || -det >= errbound) return det;

  // Last stage: the omitted products are added exactly, four terms at a time, so the arrays must
  // hold 4 + 4, 8 + 4 and 12 + 4 terms.
  double s1, s0, t1, t0, u[4];
  double c1[8], c2[12], d[16];
  two_product(acxtail, bcy, s1, s0);
  two_product(acytail, bcx, t1, t0);
  two_two_diff(s1, s0, t1, t0, u);
  const int c1len = fast_expansion_sum_zeroelim(4, bexp, 4, u, c1);

  two_product(acx, bcytail, s1, s0);
  two_product(acy, bcxtail, t1, t0);
  two_two_diff(s1, s0, t1, t0, u);
  const int c2len = fast_expansion_sum_zeroelim(c1len, c1, 4, u, c2);

  two_product(acxtail, bcytail, s1, s0);
  two_product(acytail, bcxtail, t1, t0);
  two_two_diff(s1, s0, t1, t0, u);
  const int dlen = fast_expansion_sum_zeroelim(c2len, c2, 4, u, d);
  // The largest term outweighs the rest together, so it carries the sign of the whole sum.
  return d[dlen - 1];
}

}  // namespace

// Positive for a = (1, 0), b = (0, 1), c = (0, 0), which is clockwise on a screen with y downward;
// swapping two points flips the sign.
double orient2d(const DPoint& a, const DPoint& b, const DPoint& c) {
  const double detleft = (a.x - c.x) * (b.y - c.y);
  const double detright = (a.y - c.y) * (b.x - c.x);
  const double det = detleft - detright;
  double detsum;
  if (detleft > 0.0) {
    // Products of opposite sign, or one of zero, do not cancel when subtracted, so the rounded det
    // has the right sign and no bound is needed.
    if (detright <= 0.0) return det;
    detsum = detleft + detright;
  } else if (detleft < 0.0) {
    if (detright >= 0.0) return det;
    detsum = -detleft - detright;
  } else {
    return det;
  }
  const double errbound = kCcwErrBoundA * detsum;
  if (det >= errbound || -det >= errbound) return det;
  return orient2d_adapt(a, b, c, detsum);
}

}  // namespace kyv::geometry::delaunator
