#!/usr/bin/env python3
"""An independent model of the vector-unit arithmetic the graphics library keeps, written from
the formulas alone: every operation is done exactly with fractions and then rounded toward zero
to a 32-bit float with results below the normal range flushed to zero, which is how the game's
threads run (MXCSR round toward zero, FTZ, DAZ). Constants are rounded to nearest, as the
compiler reads them. Prints the known answers pasted into vu_test.cpp."""
from fractions import Fraction as F
import math
import struct

MAX = F(2**24 - 1) * F(2) ** 104


def rz(x):
    """Exact value -> float32 by truncation, flushing tiny results."""
    x = F(x)
    if x == 0:
        return F(0)
    sign = -1 if x < 0 else 1
    a = abs(x)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if F(2) ** e > a:
        e -= 1
    while F(2) ** (e + 1) <= a:
        e += 1
    if e < -126:
        return F(0)
    if e > 127:
        return sign * MAX
    unit = F(2) ** (e - 23)
    return sign * (math.floor(a / unit) * unit)


def rn(text):
    """A decimal literal as the compiler reads it: nearest float32."""
    a = abs(F(text))
    if a == 0:
        return F(0)
    sign = -1 if F(text) < 0 else 1
    e = a.numerator.bit_length() - a.denominator.bit_length()
    while F(2) ** e > a:
        e -= 1
    while F(2) ** (e + 1) <= a:
        e += 1
    unit = F(2) ** (e - 23)
    q = a / unit
    m = math.floor(q)
    if q - m > F(1, 2) or (q - m == F(1, 2) and m % 2 == 1):
        m += 1
    return sign * m * unit


def add(a, b): return rz(a + b)
def sub(a, b): return rz(a - b)
def mul(a, b): return rz(a * b)
def div(a, b): return rz(a / b)


def sqrt_rz(a):
    # floor of the root at 24 significant bits, found on integers
    a = F(a)
    if a == 0:
        return F(0)
    e = (a.numerator.bit_length() - a.denominator.bit_length()) // 2
    scale = F(2) ** (23 - e)
    n = a * scale * scale
    r = math.isqrt(math.floor(n))
    return rz(F(r) / scale)


def bits(x):
    return struct.unpack('<I', struct.pack('<f', float(x)))[0]


def vu_div(a, x):
    if x == 0:
        return MAX if (a >= 0) == (True) else -MAX  # x is +0 in these cases
    return div(a, x)


def ftoi(x, n=0):
    s = x * 2 ** n
    if s >= 2 ** 31:
        return 2 ** 31 - 1
    if s <= -2 ** 31:
        return -2 ** 31
    return int(s)  # truncation


SIN = [rn('-0.16666657'), rn('0.0083330255'), rn('-0.00019807414'), rn('2.601887e-6')]


def sin_poly(t):
    t2 = mul(t, t)
    power = t
    total = t
    for c in SIN:
        power = mul(power, t2)
        total = add(total, mul(c, power))
    return total


def reduce(a):
    k = ftoi(mul(a, rn('0.0055555557')))
    neg = a < 0
    t = mul(sub(F(90), a), rn('0.017453292'))
    if neg:
        t = sub(t, rn('3.1415927'))
    t = add(t, mul(F(k), rn('3.1415927')))
    if neg != bool(k & 1):
        t = -t
    return t


def sin_cos(deg):
    deg = rn(deg)
    return sin_poly(reduce(sub(deg, F(90)))), sin_poly(reduce(deg))


ATAN = [rn(v) for v in ['0.99999934', '-0.33329856', '0.19946536', '-0.13908534', '0.09642004', '-0.055909887',
                        '0.02186123', '-0.004054058']]
HALF_PI, PI, QUARTER = rn('1.5707964'), rn('3.1415927'), rn('0.7853982')


def atan2(y, x):
    y, x = rn(y), rn(x)
    if y == 0:
        return F(0) if x >= 0 else PI
    if x == 0:
        return HALF_PI if y >= 0 else -HALF_PI
    m, n = max(abs(x), abs(y)), min(abs(x), abs(y))
    t = vu_div(sub(n, m), add(n, m))
    t2 = mul(t, t)
    power = t
    total = mul(ATAN[0], t)
    for c in ATAN[1:]:
        power = mul(power, t2)
        total = add(total, mul(c, power))
    p = add(total, QUARTER)
    base = [F(0), HALF_PI, PI, HALF_PI, F(0), -HALF_PI, -PI, -HALF_PI]
    sign = [1, -1, -1, 1, -1, 1, 1, -1]
    index = 4 * (y < 0) + 2 * (x < 0) + (abs(y) > abs(x))
    return add(base[index], mul(F(sign[index]), p))


def clip(v, w):
    a = abs(w)
    c = 0
    for axis in range(3):
        if v[axis] > a:
            c |= 1 << (2 * axis)
        if v[axis] < -a:
            c |= 2 << (2 * axis)
    return c


def clip_code(v):
    c = clip(v, v[3])
    if v[3] < 0:
        c = (((c << 1) | 0x15) ^ ((c >> 1) | 0x2A)) & 0x3F
    return c


def clip_segment(p, q):
    p, q = [rn(x) for x in p], [rn(x) for x in q]
    for i in range(6):
        a, b = clip_code(p), clip_code(q)
        if a & b:
            return a | b, p, q
        if (a | b) == 0:
            return 0, p, q
        bit = 1 << i
        if ((a | b) & bit) == 0:
            continue
        axis = i // 2
        if i & 1:
            e, f = add(p[axis], p[3]), add(q[axis], q[3])
        else:
            e, f = sub(p[axis], p[3]), sub(q[axis], q[3])
        cut = [div(sub(mul(e, q[k]), mul(f, p[k])), sub(e, f)) for k in range(4)]
        if a & bit:
            p = cut
        else:
            q = cut
    return 0, p, q


def hexes(values):
    return ', '.join('0x%08Xu' % bits(v) for v in values)


print('// sine, cosine (degrees)')
for d in ['0', '30', '45', '90', '-90', '180', '270', '-45.5', '123.25', '725']:
    s, c = sin_cos(d)
    print('{%sf, %s},' % (d, hexes([s, c])))
print('// vu_sin_poly(t)')
for t in ['0.5', '-1.25', '1.5707964', '3.0']:
    print('{%sf, %s},' % (t, hexes([sin_poly(rn(t))])))
print('// atan2 (y, x)')
for y, x in [('1', '1'), ('1', '2'), ('-3', '0.5'), ('-0.25', '-4'), ('2', '-1'), ('0', '-1'), ('1', '0'),
             ('1e-3', '7')]:
    print('{%sf, %sf, %s},' % (y, x, hexes([atan2(y, x)])))
print('// clip codes')
for v in [('2', '0', '0', '-1'), ('0.5', '-3', '9', '2'), ('-5', '5', '-5', '-4'), ('0', '0', '0', '1')]:
    print('{{%s}, 0x%02X},' % (', '.join(x + 'f' for x in v), clip_code([rn(x) for x in v])))
print('// segment clips: p, q -> code, p, q')
for p, q in [(('-3', '0.5', '0.25', '1'), ('0.5', '0.25', '-0.75', '1')),
             (('0.2', '-0.3', '0.1', '1'), ('0.7', '1.9', '3.3', '2')),
             (('0.1', '0.2', '-2', '1'), ('0.3', '0.1', '-3', '-1')),
             (('2', '0', '0', '1'), ('3', '0.5', '0', '1'))]:
    code, a, b = clip_segment(p, q)
    print('{{%s}, {%s}, %d, {%s}, {%s}},' % (', '.join(x + 'f' for x in p), ', '.join(x + 'f' for x in q), code,
                                             hexes(a), hexes(b)))
