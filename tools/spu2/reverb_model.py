#!/usr/bin/env python3
"""An independent model of one core's reverb, written from the console's description of it:
plain 64-entry rings, addresses worked out afresh for every tap. It prints the expected values of
the reverb test worked by hand (spu2_mix_test.cpp, ReverbMatchesAHandWorkedCase)."""

PRESET1 = dict(  # mode 1 as the console stores it; offsets in units of 8 bytes
    apf_delay=(0x007D, 0x005B), iir=0x6D80, comb=(0x54B8, 0xBED0, 0x0000, 0x0000), wall=0xBA80,
    apf_coef=(0x5800, 0x5300), same_write=(0x04D6, 0x0333), comb1=(0x03F0, 0x0227), comb2=(0x0374, 0x01EF),
    same_read=(0x0336, 0x01B7), cross_write=(0x0335, 0x01B6), comb3=(0x0334, 0x01B5), comb4=(0x0334, 0x01B5),
    cross_read=(0x0334, 0x01B5), apf1=(0x01B4, 0x0136), apf2=(0x00B8, 0x005C), in_coef=(0x8000, 0x8000), size=1240)

TAPS = [-1, 0, 2, 0, -10, 0, 35, 0, -103, 0, 266, 0, -616, 0, 1332, 0, -2960, 0, 10246, 16384, 10246, 0, -2960,
        0, 1332, 0, -616, 0, 266, 0, -103, 0, 35, 0, -10, 0, 2, 0, -1]


def s16(v):
    return v - 0x10000 if v & 0x8000 else v


def clamp16(v):
    return max(-32768, min(32767, v))


def mul(a, b):
    return (a * b) >> 15


class Reverb:
    def __init__(self, end, p):
        self.end = end & 0xFFFFF
        self.start = (self.end - p['size'] * 4 + 1) & 0xFFFFF
        self.p = p
        self.counter = 0
        self.pos = 0
        self.rings = {k: [0] * 64 for k in ('inL', 'inR', 'outL', 'outR')}

    def addr(self, off):
        size = self.end - self.start + 1 if self.end >= self.start else 1
        return (self.start + (self.counter // 2 + off) % size) & 0xFFFFF

    def frame(self, wet_l, wet_r, mem, writes):
        p = self.p
        r = self.rings
        r['inL'][self.pos] = wet_l
        r['inR'][self.pos] = wet_r
        s = self.counter & 1
        o = s ^ 1
        side_in = r['inL'] if s == 0 else r['inR']
        d = clamp16(sum(TAPS[i] * side_in[(self.pos - 38 + i) % 64] for i in range(39)) >> 15)
        IN = mul(s16(p['in_coef'][s]), d)
        off = lambda key, side: p[key][side] * 4
        m = lambda a: mem[self.addr(a)]
        iir, wall = s16(p['iir']), s16(p['wall'])
        same_prev = m(off('same_write', s) - 1)
        same_new = same_prev + mul(iir, mul(wall, m(off('same_read', s))) + IN - same_prev)
        cross_prev = m(off('cross_write', s) - 1)
        cross_new = cross_prev + mul(iir, mul(wall, m(off('cross_read', o))) + IN - cross_prev)
        combs = ('comb1', 'comb2', 'comb3', 'comb4')
        acc = sum(mul(s16(p['comb'][k]), m(off(combs[k], s))) for k in range(4))
        c1, c2 = s16(p['apf_coef'][0]), s16(p['apf_coef'][1])
        ap1_in = m(off('apf1', s) - p['apf_delay'][0] * 4)
        ap2_in = m(off('apf2', s) - p['apf_delay'][1] * 4)
        ap1 = acc - mul(c1, ap1_in)
        ap2 = mul(c1, ap1) + ap1_in - mul(c2, ap2_in)
        out = ap2_in + mul(c2, ap2)
        written = []
        if writes:
            for key, value in (('same_write', same_new), ('cross_write', cross_new), ('apf1', ap1), ('apf2', ap2)):
                a = self.addr(off(key, s))
                mem[a] = clamp16(value)
                written.append((a, mem[a]))
        (r['outL'] if s == 0 else r['outR'])[self.pos] = clamp16(out)
        (r['outR'] if s == 0 else r['outL'])[self.pos] = 0

        def up(ring):
            total = sum(TAPS[i] * ring[(self.pos - 38 + i) % 64] * 2 for i in range(39))
            return -32768 if total < -0x40000000 else 32767 if total > 0x3FFFFFFF else total >> 15

        result = (up(r['outL']), up(r['outR']))
        self.counter += 1
        self.pos = (self.pos + 1) & 63
        return result, written


def pattern(i):
    """The work area's contents before the first frame, by offset from its start."""
    return (i * 7919) % 4001 - 2000


if __name__ == '__main__':
    rv = Reverb(0x7FFFF, PRESET1)
    mem = [0] * (1 << 20)
    size = PRESET1['size'] * 4
    for i in range(size):
        mem[(rv.start + i) & 0xFFFFF] = pattern(i)
    frames = 24
    for n in range(frames):
        wet_l = 12000 if n < 4 else 0
        wet_r = -8000 if n < 4 else 0
        out, written = rv.frame(wet_l, wet_r, mem, True)
        print(n, out, [(a - rv.start, v) for a, v in written])
