#!/usr/bin/env python3
"""Expected results of the fast maths, computed apart from the C++ code.

Every single-precision operation is done exactly with fractions and then rounded the way game
threads round: toward zero, with denormal inputs read as zero and tiny results flushed to zero.
The formulas and constants are the fast maths' own; the order of operations is the one the
library uses (left to right, products before sums). Writes one C++ table row per case.
"""
import math
import struct
import sys
from fractions import Fraction

MIN_NORMAL = Fraction(1, 2**126)
MAX_FLOAT = (2 - Fraction(1, 2**23)) * 2**127


def bits(value):
    return struct.unpack('<I', struct.pack('<f', value))[0]


def from_bits(word):
    return struct.unpack('<f', struct.pack('<I', word))[0]


def round_float(exact, toward_zero, negative_zero=False):
    """An exact fraction as a single-precision value (held in a Python float)."""
    if exact == 0:
        return -0.0 if negative_zero else 0.0
    sign = -1 if exact < 0 else 1
    magnitude = abs(exact)
    if magnitude < MIN_NORMAL and toward_zero:
        return -0.0 if sign < 0 else 0.0  # flushed to zero
    exponent = math.floor(math.log2(magnitude))
    while Fraction(2) ** exponent > magnitude:
        exponent -= 1
    while Fraction(2) ** (exponent + 1) <= magnitude:
        exponent += 1
    exponent = max(exponent, -126)
    ulp = Fraction(2) ** (exponent - 23)
    units = magnitude / ulp
    whole = math.floor(units)
    if not toward_zero:
        rest = units - whole
        if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2 == 1):
            whole += 1
    value = whole * ulp
    if value > MAX_FLOAT:
        value = MAX_FLOAT if toward_zero else None
    if value is None:
        return sign * math.inf
    return sign * float(value)


def constant(text):
    """A float literal as the compiler rounds it (to nearest)."""
    return round_float(Fraction(text), toward_zero=False)


def read(x):
    """Denormal inputs count as zero."""
    if x != 0 and math.isfinite(x) and abs(Fraction(x)) < MIN_NORMAL:
        return math.copysign(0.0, x)
    return x


def negative(x):
    return math.copysign(1.0, x) < 0


def add(a, b):
    a, b = read(a), read(b)
    if math.isinf(a) or math.isinf(b):
        return a + b
    exact = Fraction(a) + Fraction(b)
    return round_float(exact, True, exact == 0 and negative(a) and negative(b))


def sub(a, b):
    return add(a, -b)


def mul(a, b):
    a, b = read(a), read(b)
    if math.isinf(a) or math.isinf(b):
        return a * b
    return round_float(Fraction(a) * Fraction(b), True, negative(a) != negative(b))


def div(a, b):
    a, b = read(a), read(b)
    if b == 0:
        return math.copysign(math.inf, 1.0 if negative(a) == negative(b) else -1.0)
    if math.isinf(a):
        return a / b
    return round_float(Fraction(a) / Fraction(b), True, negative(a) != negative(b))


def trunc(x):
    x = read(x)
    if not (-2147483648.0 < x < 2147483648.0):
        return -2147483648
    return int(x)


def to_float(n):
    return round_float(Fraction(n), True)


PI = constant('3.1415927')
HALF_PI = constant('1.5707964')
QUARTER_PI = constant('0.7853982')
INV_PI = constant('0.31830987')
TWO_OVER_PI = constant('0.63661975')
INV_LN2 = constant('1.442695')
LN2 = constant('0.6931472')


def poly_s(r):
    q = mul(r, r)
    r3 = mul(q, r)
    r5 = mul(r3, q)
    r7 = mul(r5, q)
    r9 = mul(r7, q)
    t = sub(r, mul(constant('0.16666657'), r3))
    t = add(t, mul(constant('0.0083330255'), r5))
    t = sub(t, mul(constant('0.00019807414'), r7))
    return add(t, mul(constant('2.601887e-6'), r9))


def fast_sin(x):
    u = add(x, HALF_PI)
    n = trunc(mul(u, INV_PI))
    if negative(u):
        n -= 1
    s = poly_s(sub(x, mul(to_float(n), PI)))
    return -s if n % 2 else s


def fast_cos(x):
    n = trunc(mul(x, INV_PI))
    if negative(x):
        n -= 1
    s = poly_s(sub(sub(x, HALF_PI), mul(to_float(n), PI)))
    return s if n % 2 else -s


def fast_tan(x):
    k = 0
    if abs(x) > QUARTER_PI:
        k = trunc(sub(mul(x, TWO_OVER_PI), 0.5) if negative(x) else add(mul(x, TWO_OVER_PI), 0.5))
        x = sub(x, mul(to_float(k), HALF_PI))
    q = mul(x, x)
    qq = mul(q, q)
    num = add(sub(x, mul(mul(constant('0.11111111'), q), x)), mul(mul(constant('0.0010582011'), qq), x))
    den = add(sub(1.0, mul(constant('0.44444445'), q)), mul(constant('0.015873017'), qq))
    return div(-den, num) if k % 2 else div(num, den)


def fast_atan(x):
    a = abs(x)
    kind = 0
    if a > constant('2.4142137'):
        a = div(1.0, a)
        kind = 2
    elif a > constant('0.41421357'):
        a = div(sub(1.0, a), add(a, 1.0))
        kind = 1
    q = mul(a, a)
    qq = mul(q, q)
    num = add(add(a, mul(mul(constant('0.7777778'), q), a)), mul(mul(constant('0.06772487'), qq), a))
    den = add(add(1.0, mul(constant('1.1111112'), q)), mul(constant('0.23809524'), qq))
    p = div(num, den)
    result = sub(HALF_PI, p) if kind == 2 else sub(QUARTER_PI, p) if kind == 1 else p
    return -result if negative(x) else result


def fast_atan2(y, x):
    if y == 0 and x == 0:
        return 0.0
    ay, ax = abs(y), abs(x)
    c = fast_atan(div(ay, ax)) if ay < ax else sub(HALF_PI, fast_atan(div(ax, ay)))
    if negative(x):
        c = sub(PI, c)
    return -c if negative(y) else c


def fast_exp(x):
    a = abs(x)
    k = trunc(mul(a, INV_LN2))
    r = sub(a, mul(to_float(k), LN2))
    q = mul(r, r)
    r3 = mul(q, r)
    r5 = mul(r3, q)
    r7 = mul(r5, q)
    qq = mul(q, q)
    o = add(add(add(mul(0.5, r), mul(constant('0.016025642'), r3)), mul(constant('8.741259e-5'), r5)),
            mul(constant('5.7812557e-8'), r7))
    e = add(add(add(1.0, mul(constant('0.115384616'), q)), mul(constant('0.0014568764'), qq)),
            mul(constant('3.2375033e-6'), mul(qq, q)))
    p = from_bits(((k + 127) << 23) & 0xFFFFFFFF)
    if negative(x):
        return div(sub(e, o), mul(p, add(e, o)))
    return div(mul(p, add(e, o)), sub(e, o))


def fast_log(x):
    word = bits(x)
    e = (word >> 23) & 0xFF
    m = sub(from_bits((word & 0x7FFFFF) | 0x3F800000), 1.0)
    q = mul(m, m)
    w = mul(q, q)
    num = add(add(add(add(mul(2.0, q), m), mul(mul(constant('1.3055556'), q), m)), mul(constant('0.30555555'), w)),
              mul(mul(constant('0.018121693'), w), m))
    den = add(add(add(add(add(1.0, mul(2.5, m)), mul(constant('2.2222223'), q)), mul(mul(constant('0.8333333'), q), m)),
                  mul(constant('0.11904762'), w)), mul(mul(constant('0.003968254'), w), m))
    return add(div(num, den), mul(to_float(e - 127), LN2))


def fast_pow(a, b):
    return fast_exp(mul(fast_log(a), b))


def literal(x):
    if x == 0:
        return '-0.0f' if negative(x) else '0.0f'
    return float(x).hex() + 'f'


def main():
    rows = []
    second = constant('0.7')
    for text in ['-7.25', '-1', '-0.1', '0.3', '1.5707964', '2', '10.5']:
        x = constant(text)
        rows.append(('fastSin', x, 0.0, fast_sin(x)))
        rows.append(('fastCos', x, 0.0, fast_cos(x)))
        rows.append(('fastTan', x, 0.0, fast_tan(x)))
        rows.append(('fast_atan', x, 0.0, fast_atan(x)))
        rows.append(('fastExp', x, 0.0, fast_exp(x)))
        rows.append(('fastAtan2', x, second, fast_atan2(x, second)))
    power = constant('1.7')
    for text in ['0.001', '0.5', '3', '1234.5']:
        x = constant(text)
        rows.append(('fastLog', x, 0.0, fast_log(x)))
        rows.append(('fastPow', x, power, fast_pow(x, power)))
    with open(sys.argv[1], 'w') as out:
        out.write('// Written by make_maths_golden.py: {function, x, second argument, expected bits}.\n')
        for name, x, y, result in rows:
            out.write('{"%s", %s, %s, 0x%08Xu},\n' % (name, literal(x), literal(y), bits(result)))


if __name__ == '__main__':
    main()
