#!/usr/bin/python3
"""Writes the straight-line closed forms of the real spherical-harmonic basis.

Two C++ sources come out of this script:

  src/sh/sh_closed_form.cpp  ownSHEvalDirectRows_32f: bands 0 to L of a block of
                             directions in one pass, every power, harmonic
                             factor and z-polynomial formed once and shared by
                             the bands.
  src/sh/sh_band_blocks.cpp  one block per band for ozmrSHBand_32f; each block
                             forms everything it needs on its own, with the
                             precision rules of the single-band form.

The passes are templates over a lane policy (sh_lanes.h): plain float and
double for one direction, or the two double lanes of an SSE register for two
directions, each lane doing the one-direction operations in their order.

Every constant is derived here in exact arithmetic: the Legendre polynomials
and their derivatives as fractions, the harmonic factors C_m and S_m by the
binomial theorem, each reduced to a primitive integer polynomial, and the
constant of a value as (-1)^m * sqrt(2) * K(l, m) (K(l, 0) for m = 0) times the
integer content that the written polynomials leave out.  Its square is a
rational number over pi, so the root is taken in decimal arithmetic at high
precision and rounded once to the nearest double.

The content of S_m is a power of two (2 for m = 2, 6, 10, 14, 4 for 4 and 12,
8 for 8, 1 for odd m) and that of C_m is 1.  The constant with S_m's content is
therefore exactly that power times the constant with C_m's, and scaling by a
power of two commutes with every rounding here (the values stay far from the
ends of the double range), so the passes hold S_m whole and multiply both
Y(l, m) and Y(l, -m) by the constant of C_m: the product of that constant and
the z-polynomial is formed once for the two, with the same bits as before.

  gen_sh.py [--out DIR]     write both files into DIR (default: src/sh)
  gen_sh.py --check DIR     exit 1 when the files in DIR differ from the output
"""

import argparse
import difflib
import os
import sys
from decimal import Decimal, localcontext
from fractions import Fraction
from math import comb, factorial, gcd

MAX_BAND = 15
Y00_BITS = 0x3E906EBB

# ---------------------------------------------------------------- exact maths


def decimal_pi(digits):
    """pi to the given number of significant digits (series of the arctangent
    of 1/5 and 1/239), computed with guard digits."""
    with localcontext() as ctx:
        ctx.prec = digits + 10

        def arctan_inv(k):
            x = Decimal(1) / k
            x2 = x * x
            total, term, n, sign = x, x, 1, 1
            eps = Decimal(10) ** (-(digits + 8))
            while True:
                term *= x2
                n += 2
                sign = -sign
                t = term / n
                if t < eps:
                    break
                total += sign * t
            return total

        pi = 4 * (4 * arctan_inv(5) - arctan_inv(239))
    with localcontext() as ctx:
        ctx.prec = digits
        return +pi


def legendre(l):
    """P_l as {power: Fraction}."""
    return {l - 2 * k: Fraction((-1) ** k * comb(l, k) * comb(2 * l - 2 * k, l), 2 ** l)
            for k in range(l // 2 + 1)}


def derivative(poly, m):
    for _ in range(m):
        poly = {e - 1: c * e for e, c in poly.items() if e > 0}
    return poly


def primitive(coeffs):
    """coeffs (dict of Fractions) = r * ints, ints coprime integers whose
    leading (highest-key) entry is positive; returns (r, ints)."""
    lead = coeffs[max(coeffs)]
    den = 1
    for c in coeffs.values():
        den = den * c.denominator // gcd(den, c.denominator)
    nums = {k: int(c * den) for k, c in coeffs.items()}
    g = 0
    for v in nums.values():
        g = gcd(g, abs(v))
    sign = 1 if lead > 0 else -1
    ints = {k: sign * v // g for k, v in nums.items()}
    return Fraction(sign * g, den), ints


def z_polynomial(l, m):
    """Q(l, m) = d^m/dz^m P_l as (r, {power: int}) with primitive integers."""
    return primitive(derivative(legendre(l), m))


def harmonic(m, kind):
    """C_m ('c') or S_m ('s') as (content, [(xexp, yexp, int)]), terms by
    ascending power of y, with the (power-of-two) content divided out."""
    terms = []
    for j in range(m + 1):
        if kind == 'c' and j % 2 == 0:
            terms.append((m - j, j, (-1) ** (j // 2) * comb(m, j)))
        if kind == 's' and j % 2 == 1:
            terms.append((m - j, j, (-1) ** (j // 2) * comb(m, j)))
    g = 0
    for _, _, c in terms:
        g = gcd(g, abs(c))
    return g, [(a, b, c // g) for a, b, c in terms]


def to_double(square, sign, pi_digits):
    with localcontext() as ctx:
        ctx.prec = pi_digits
        pi = decimal_pi(pi_digits)
        value = (Decimal(square.numerator) / Decimal(square.denominator) / pi).sqrt()
        return sign * float(str(value))


def constant(l, m, kind):
    """The double constant of Y(l, m) for m >= 0 with the harmonic of `kind`
    ('c' for +m, 's' for -m; unused for m = 0)."""
    r, _ = z_polynomial(l, m)
    square = Fraction(2 * l + 1, 4) * r * r
    sign = 1 if r > 0 else -1
    if m > 0:
        g, _ = harmonic(m, kind)
        square *= 2 * Fraction(factorial(l - m), factorial(l + m)) * g * g
        sign *= (-1) ** m
    a = to_double(square, sign, 60)
    b = to_double(square, sign, 90)
    assert a == b, (l, m, kind)
    return a


# ---------------------------------------------------------------- C++ output


def lit(value):
    """A double literal that parses back to exactly `value`."""
    text = repr(float(value))
    if 'e' not in text and '.' not in text:
        text += '.0'
    return text


class Block:
    """The statements of one straight-line pass.  Names are emitted when
    first asked for, after the names they are formed from.

    band_rules selects the precision rules of the single-band blocks for
    band `band`; without it the rules of the all-bands kernel hold.

    The code is written against a lane policy: F is the float type, D the
    double type (plain float and double for one direction, SSE lanes for
    several), and the values go out through out.put(k, v...) in pairs of
    consecutive elements."""

    def __init__(self, band_rules=None, row=None):
        self.band = band_rules
        self.row = row          # the values per direction
        self.known = set()
        self.lines = []
        self.pending = {}       # first element of a pair -> {element: name}
        self.uses_float = False

    def flush_text(self, first, keep=False):
        """the store of a pair's values; kept pending for a store on the
        path that leaves the pass"""
        group = self.pending[first] if keep else self.pending.pop(first)
        ks = sorted(group)
        assert ks == list(range(first, first + len(ks))), ks
        return 'out.put(%d, %s);' % (first, ', '.join(group[k] for k in ks))

    def value(self, k, expr):
        """the double value of element k, stored with its pair"""
        name = 'v%d' % k
        self.emit('const D %s = %s;' % (name, expr))
        first = k - k % 2
        self.pending.setdefault(first, {})[k] = name
        if len(self.pending[first]) == min(2, self.row - first):
            self.emit(self.flush_text(first))

    def stop_unless(self, cond):
        """leave the pass when cond holds, storing the values not stored yet"""
        if self.pending:
            self.emit('if (%s) {' % cond)
            for first in sorted(self.pending):
                self.emit('  ' + self.flush_text(first, keep=True))
            self.emit('  break;')
            self.emit('}')
        else:
            self.emit('if (%s) break;' % cond)

    def finish(self):
        assert not self.pending

    def emit(self, text):
        self.lines.append(text)

    # ---- powers
    def fpow(self, v, k):
        """float v^k (v in 'xy'), x^k = x^floor(k/2) * x^ceil(k/2)."""
        if k == 1:
            return v + 'f'
        name = '%s%d' % (v, k)
        if name not in self.known:
            lo, hi = k // 2, k - k // 2
            a, b = self.fpow(v, lo), self.fpow(v, hi)
            self.known.add(name)
            self.uses_float = True
            self.emit('const F %s = %s * %s;' % (name, a, b))
        return name

    def dpow(self, v, k):
        """double of the float power v^k."""
        name = '%sd%s' % (v, '' if k == 1 else k)
        if name not in self.known:
            src = self.fpow(v, k)
            self.known.add(name)
            self.emit('const D %s = D(%s);' % (name, src))
        return name

    def zf(self, k):
        """float powers of z: z^2, z^3 = z*z^2, z^4, z^5 = z^2*z^3, z^6 = z^3*z^3,
        z^8 = z^4*z^4, and (single-band blocks of bands 10 to 15) z^10."""
        if k == 1:
            return 'zf'
        name = 'z%d' % k
        if name in self.known:
            return name
        parts = {2: (1, 1), 3: (1, 2), 4: (2, 2), 5: (2, 3), 6: (3, 3), 8: (4, 4), 10: (5, 5)}[k]
        a, b = self.zf(parts[0]), self.zf(parts[1])
        self.known.add(name)
        self.uses_float = True
        self.emit('const F %s = %s * %s;' % (name, a, b))
        return name

    def zw(self, k):
        """the float power z^k widened to double."""
        name = 'zd' if k == 1 else 'zw%d' % k
        if name not in self.known:
            src = self.zf(k)
            self.known.add(name)
            self.emit('const D %s = D(%s);' % (name, src))
        return name

    def zd(self, k):
        """double z^k as the z-polynomials use it (k = 1 or even)."""
        band = self.band
        if k == 4 and band in (4, 5):
            # the square of the float z^2, taken in double
            parts = (2, 2)
        elif k == 8 and band is not None and 8 <= band <= 13:
            # the square of the float z^4, taken in double
            parts = (4, 4)
        elif k == 10 and (band is None or band < 10):
            parts = (5, 5)
        elif k == 12:
            parts = (6, 6)
        elif k == 14:
            parts = (6, 8)
        else:
            # a float power (z^10 of the single-band blocks of bands 10 to 15
            # is the float square of the float z^5)
            return self.zw(k)
        name = 'zd%d' % k
        if name not in self.known:
            a, b = self.zw(parts[0]), self.zw(parts[1])
            self.known.add(name)
            self.emit('const D %s = %s * %s;' % (name, a, b))
        return name

    # ---- harmonic factors (double)
    def harmonic(self, m, kind):
        name = 'h%s%d' % (kind, m)
        if name in self.known:
            return name
        if m == 1:
            return self.dpow('x' if kind == 'c' else 'y', 1)
        if m == 2 and kind == 'c':
            # x^2 - y^2 is formed in single precision
            a, b = self.fpow('x', 2), self.fpow('y', 2)
            self.known.add('dxy2')
            self.emit('const F dxy2 = %s - %s;' % (a, b))
            expr = 'D(dxy2)'
        elif m == 2:
            # S_2 = 2 x y, the doubling exact
            self.known.add('hxy')
            self.emit('const D hxy = %s * %s;' % (self.dpow('x', 1), self.dpow('y', 1)))
            expr = 'hxy + hxy'
        elif m == 4 and kind == 's':
            # S_4 = 4 x y (x^2 - y^2)
            expr = '%s * %s' % (self.times_xy(4), self.harmonic(2, 'c'))
        elif m == 8 and kind == 's':
            # S_8 = 8 x y (x^6 - 7 x^4 y^2 + 7 x^2 y^4 - y^6)
            expr = '%s * (%s)' % (self.times_xy(8), self.expansion(
                [(6, 0, 1), (4, 2, -7), (2, 4, 7), (0, 6, -1)]))
        else:
            g, terms = harmonic(m, kind)
            expr = self.expansion([(a, b, c * g) for a, b, c in terms])
        self.known.add(name)
        self.emit('const D %s = %s;' % (name, expr))
        return name

    def times_xy(self, k):
        """k x y for k = 4 or 8, doubled exactly from S_2 = 2 x y"""
        name = 'hp%d' % k
        if name not in self.known:
            half = self.harmonic(2, 's') if k == 4 else self.times_xy(k // 2)
            self.known.add(name)
            self.emit('const D %s = %s + %s;' % (name, half, half))
        return name

    def expansion(self, terms):
        out = ''
        for a, b, c in terms:
            factors = [self.dpow(v, e) for v, e in (('x', a), ('y', b)) if e > 0]
            prod = ' * '.join(factors)
            mag = abs(c)
            if mag != 1:
                prod = '%s * %s' % (lit(mag), prod if len(factors) == 1 else '(%s)' % prod)
            if not out:
                out = prod if c > 0 else '-' + prod
            else:
                out += (' + ' if c > 0 else ' - ') + prod
        return out

    # ---- z-polynomials (double)
    def zpoly(self, l, m):
        """the name or expression of the primitive Q(l, m); None when it is 1."""
        _, ints = z_polynomial(l, m)
        degree = l - m
        if degree == 0:
            return None
        if degree == 1:
            return self.zd(1)
        name = 'q%d_%d' % (l, m)
        if name in self.known:
            return name
        powers = sorted(ints)           # ascending
        odd = degree % 2
        terms = [(p - odd, ints[p]) for p in powers]
        if self.band is not None and self.band >= 8 and m == 0:
            # the highest term goes in before the second highest
            terms[-2], terms[-1] = terms[-1], terms[-2]
        out = ''
        for e, c in terms:
            if e == 0:
                term_text = lit(abs(c))
            else:
                zn = self.zd(e)
                term_text = zn if abs(c) == 1 else '%s * %s' % (lit(abs(c)), zn)
            if not out:
                out = term_text if c > 0 else '-' + term_text
            else:
                out += (' + ' if c > 0 else ' - ') + term_text
        if odd:
            out = '(%s) * %s' % (out, self.zd(1))
        self.known.add(name)
        self.emit('const D %s = %s;' % (name, out))
        return name

    # ---- one band's values
    def band_values(self, l, index):
        """statements storing Y(l, m) for m = -l..l at element index(m).  The
        orders go in pairs from the outside in (-l, l, -(l-1), l-1, ..., 0): a
        z-polynomial is then used as soon as it is formed, and only the pairs
        at the two ends wait for their stores."""
        for m in [s * a for a in range(l, 0, -1) for s in (-1, 1)] + [0]:
            am = abs(m)
            q = self.zpoly(l, am)
            if m == 0:
                c = constant(l, 0, 'c')
                expr = '%s * %s' % (lit(c), q)
            else:
                # C_m and S_m are held whole; the power of two that is the
                # content of S_m goes into the factor rather than into the
                # constant, which is exact, so both orders take the constant
                # of C_m and share its product with the z-polynomial
                kind = 'c' if m > 0 else 's'
                c = constant(l, am, 'c')
                assert constant(l, am, kind) == harmonic(am, kind)[0] * c, (l, m)
                h = self.harmonic(am, kind)
                expr = '(%s * %s) * %s' % (lit(c), q, h) if q else '%s * %s' % (lit(c), h)
            self.value(index(m), expr)


HEADER = '''// Generated by tools/sh/gen_sh.py from exact arithmetic; do not edit by hand.
// Re-run the generator after changing it; a test fails when this file and its
// output differ.
'''


def indent(lines, n):
    pad = ' ' * n
    return '\n'.join(pad + s for s in lines)


def pass_body(block, head=()):
    """the body of a pass over a block of directions: the lane types (F only
    where it is used), then the statements"""
    lines = []
    if block.uses_float:
        lines.append('using F = typename decltype(out)::F;')
    lines.append('using D = typename decltype(out)::D;')
    return lines + list(head)


# a template over the lane policy whose body runs for each block of
# directions, inlined into the walk so that its frame is set up once per call
WALK = """template <class Lane>
void %s(const float* x, const float* y, const float* z, int32_t n,
%sfloat* dst%s) {
  ownSHWalkClosedForm<Lane>(x, y, z, n, dst, %s,
                            [%s](const auto xf, const auto yf, const auto zf,
                                 auto out) OWN_SH_INLINE_LAMBDA {"""
WALK_END = """  });
}"""


def closed_form_source():
    out = [HEADER, '#include <cstddef>\n', '#include "sh/sh_internal.h"\n',
           """// Bands 0 to L of a block of directions in one straight pass: a band does
// its work only when L reaches it, and what it forms stays available to the
// bands above.  Powers of the coordinates are taken in single precision
// (z^10, z^12 and z^14 in double from the float powers), harmonic factors,
// z-polynomials and values in double, each value rounded to float at its
// store.""",
           WALK % ('ownSHEvalDirectRows_32f', ' ' * 29, ', ptrdiff_t stride, uint32_t L', 'stride', 'L')]
    block = Block(row=(MAX_BAND + 1) ** 2)
    block.value(0, 'D(static_cast<double>(kShY00))')
    head = block.lines
    block.lines = []
    for l in range(1, MAX_BAND + 1):
        block.stop_unless('L < %d' % l)
        block.emit('// band %d' % l)
        block.band_values(l, lambda m, l=l: l * l + l + m)
    block.finish()
    out.append(indent(pass_body(block, head) + ['do {'], 4))
    out.append(indent(block.lines, 6))
    out.append('    } while (false);')
    out.append(WALK_END)
    out.append("""
template void ownSHEvalDirectRows_32f<OwnSHLane1>(const float*, const float*, const float*,
                                                  int32_t, float*, ptrdiff_t, uint32_t);
template void ownSHEvalDirectRows_32f<OwnSHLane2>(const float*, const float*, const float*,
                                                  int32_t, float*, ptrdiff_t, uint32_t);
""")
    return '\n'.join(out)


def band_blocks_source():
    out = [HEADER, '#include <cstddef>\n', '#include "sh/sh_internal.h"\n', 'namespace {\n',
           """// Band 0 is one constant.
void ownSHBand0_32f(const float*, const float*, const float*, int32_t n, float* dst) {
  for (int32_t i = 0; i < n; ++i) dst[i] = kShY00;
}
"""]
    for l in range(1, MAX_BAND + 1):
        block = Block(band_rules=l, row=2 * l + 1)
        block.band_values(l, lambda m, l=l: l + m)
        block.finish()
        name = 'ownSHBand%d_32f' % l
        out.append(WALK % (name, ' ' * (len(name) + 6), '', 2 * l + 1, ''))
        out.append(indent(pass_body(block) + block.lines, 4))
        out.append(WALK_END + '\n')
    out.append('}  // namespace\n')
    cases = ['case 0:', '  ownSHBand0_32f(x, y, z, n, dst);', '  break;']
    for l in range(1, MAX_BAND + 1):
        cases += ['case %d:' % l, '  ownSHBand%d_32f<Lane>(x, y, z, n, dst);' % l, '  break;']
    out.append("""template <class Lane>
void ownSHBandRows_32f(const float* x, const float* y, const float* z, int32_t n, float* dst,
                       uint32_t L) {
  switch (L) {
%s
  }
}

template void ownSHBandRows_32f<OwnSHLane1>(const float*, const float*, const float*, int32_t,
                                            float*, uint32_t);
template void ownSHBandRows_32f<OwnSHLane2>(const float*, const float*, const float*, int32_t,
                                            float*, uint32_t);
""" % indent(cases, 4))
    return '\n'.join(out)


def outputs():
    return {'sh_closed_form.cpp': closed_form_source(),
            'sh_band_blocks.cpp': band_blocks_source()}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_out = os.path.normpath(os.path.join(here, '..', '..', 'src', 'sh'))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--out', default=default_out)
    parser.add_argument('--check', metavar='DIR')
    args = parser.parse_args()
    failed = False
    for name, text in outputs().items():
        if args.check:
            path = os.path.join(args.check, name)
            try:
                with open(path, encoding='utf-8') as f:
                    have = f.read()
            except OSError as e:
                print('%s: %s' % (path, e))
                failed = True
                continue
            if have != text:
                failed = True
                print('%s differs from the generator output:' % path)
                sys.stdout.writelines(difflib.unified_diff(
                    have.splitlines(True), text.splitlines(True), path, 'generated', n=1))
        else:
            with open(os.path.join(args.out, name), 'w', encoding='utf-8') as f:
                f.write(text)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
