// The renderer's shader programs. Each compile defines one section name (SEC_...) and up to
// three variant names (MERGED_PS, MIRROR_PS, FOLD_PS, SAMPLE_PS). Colours are GS bytes: 0..255,
// with 128 standing for 1.0 in modulation; texture coordinates, colours and fog interpolate
// linearly in screen space, as the console's rasteriser did.

#if defined(SAMPLE_PS)
#define PS_INTERP sample
#else
#define PS_INTERP
#endif

float rnd(float x) { return floor(x + 0.5); }
float3 rnd(float3 x) { return floor(x + 0.5); }
float4 rnd(float4 x) { return floor(x + 0.5); }

// What every GS-space and model program hands the pixel stage.
struct PsIn {
    float4 pos : SV_Position;
    noperspective PS_INTERP float3 stq : TEXCOORD0;
    noperspective PS_INTERP float4 color : COLOR0;
    noperspective PS_INTERP float fog : FOG;
    nointerpolation float4 tclamp : TEXCOORD1;
    nointerpolation float4 rect : TEXCOORD2;
    nointerpolation uint2 tsel : TEXCOORD3;
    nointerpolation uint rep : TEXCOORD4;
    linear PS_INTERP float hide : TEXCOORD5;
};

// The same with the colour of the primitive's leading vertex.
struct PsInFlat {
    float4 pos : SV_Position;
    noperspective PS_INTERP float3 stq : TEXCOORD0;
    nointerpolation float4 color : COLOR0;
    noperspective PS_INTERP float fog : FOG;
    nointerpolation float4 tclamp : TEXCOORD1;
    nointerpolation float4 rect : TEXCOORD2;
    nointerpolation uint2 tsel : TEXCOORD3;
    nointerpolation uint rep : TEXCOORD4;
    linear PS_INTERP float hide : TEXCOORD5;
};

struct FullOut {
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};

// ---------------------------------------------------------------------------------------------
#if defined(SEC_GS)

cbuffer CbGs : register(b0) {
    float4 vp;  // the target's native width and height
};

struct GsVertex {
    float4 pos : POSITION0;     // native x, y, depth, Q
    float2 uv : TEXCOORD0;      // texel coordinates times Q
    uint4 color : COLOR0;
    float fog : FOG0;
    float4 range : TEXCOORD1;   // a sprite's texel range
    uint inst : SV_InstanceID;
};

PsIn vs_gs(GsVertex v) {
    PsIn o;
    o.pos = float4(v.pos.x / vp.x * 2 - 1, 1 - v.pos.y / vp.y * 2, v.pos.z, 1);
    o.stq = float3(v.uv, v.pos.w);
    o.color = float4(v.color);
    o.fog = v.fog;
    o.tclamp = v.range;
    o.rect = float4(0, 0, 0, 0);
    o.tsel = uint2(0xFFFF, 0);
    o.rep = v.inst;
    o.hide = 0;
    return o;
}

#endif

// ---------------------------------------------------------------------------------------------
#if defined(SEC_FULL)

FullOut vs_full(uint id : SV_VertexID) {
    FullOut o;
    o.uv = float2((id * 2) & 2, id & 2);
    o.pos = float4(o.uv.x * 2 - 1, 1 - o.uv.y * 2, 0, 1);
    return o;
}

#endif

// ---------------------------------------------------------------------------------------------
#if defined(SEC_VU1)

cbuffer CbVu1 : register(b0) {
    float4 C[4];         // clip matrix
    float4 viewScale;    // z: clip z to GS Z; w: fog scale
    float4 viewCenter;   // z: GS Z offset; w: fog offset
    float4 limits;       // w: fog start limit
    float4 ndcMap;
    float morph;
    float zNorm;
    float flareO;
    float flareGpu;
    int format;
    float flareX;
    float flareY;
    int pad0;
    float4 hideC;
    float4 hideH;
    int program;
    int specExp;
    int pad1;
    int pad2;
    float4 L[16];
};

Texture2D flareStrip : register(t0);
Buffer<uint4> instRecs : register(t1);
Buffer<float4> lightBlocks : register(t2);

struct Vu1In {
    float3 pos : POSITION0;
    float3 pos2 : POSITION1;
    float3 nrm : NORMAL0;
    float3 nrm2 : NORMAL1;
    float2 st : TEXCOORD0;
    float2 st2 : TEXCOORD1;
    uint4 rgba : COLOR0;
    uint4 rgba2 : COLOR1;
    float4 inst0 : INST0;
    float4 inst1 : INST1;
    float4 inst2 : INST2;
    float4 inst3 : INST3;
    uint batch : BATCH0;
    uint vid : SV_VertexID;
};

struct Vu1Clip {
    float4 pc : CLIPPOS;
    float2 st : TEXCOORD0;
    float4 color : COLOR0;
    float4 zw : TEXCOORD1;
    float flat : TEXCOORD2;
    float4 rect : TEXCOORD3;
    uint2 tsel : TEXCOORD4;
    uint rep : TEXCOORD5;
    float hide : TEXCOORD6;
};

float4 pow_e(float4 x, float e) {
    float4 x2 = x * x;
    float4 x4 = x2 * x2;
    if (e <= 4) return x4;
    float4 x8 = x4 * x4;
    if (e <= 8) return x8;
    return x8 * x8;
}

uint vu1_rep(float w, uint vertex) {
    uint p = (uint)w;
    uint n = p / 4;
    return (n != 0 && vertex >= n) ? (p & 3) + 1 : (p & 3);
}

float4 LB(int base, int k) {
    if (base >= 0) return lightBlocks.Load(base * 16 + k);
    return L[k];
}

Vu1Clip vu1_vertex(Vu1In v) {
    float2 texSize = v.inst0.xy;
    float4 rect = v.inst2;
    float4 lw = v.inst3;
    uint2 tsel = uint2(0xFFFF, 0);
    if (v.inst0.w != 0) {
        int at = 4 * ((int)v.inst2.x + ((int)v.batch - (int)v.inst2.y));
        uint4 w0 = instRecs.Load(at);
        uint4 w1 = instRecs.Load(at + 1);
        uint4 w2 = instRecs.Load(at + 2);
        uint4 w3 = instRecs.Load(at + 3);
        tsel = w0.yz;
        texSize = asfloat(w1.xy);
        rect = asfloat(w2);
        lw = asfloat(w3);
    }
    int lightBase = (int)lw.x;
    int prog = (int)lw.y;
    float e = lw.z;
    if (lightBase < 0) {
        prog = program;
        e = (float)specExp;
    }

    float3 P = v.pos;
    float3 N = v.nrm;
    float2 ST = v.st;
    float4 c = float4(v.rgba);
    if (format == 1 || format == 2) {
        P = lerp(v.pos, v.pos2, morph);
        N = lerp(v.nrm, v.nrm2, morph);
        ST = lerp(v.st, v.st2, morph);
        if (format == 1) c = trunc(lerp(float4(v.rgba), float4(v.rgba2), morph));
    }

    float hide = 0;
    if (hideC.w == 2) hide = 2;
    else if (hideC.w != 0 && all(abs(P - hideC.xyz) <= hideH.xyz)) hide = 1;

    bool hidden = false;
    if (prog == 1) {
        float4 d = max(LB(lightBase, 0) * N.x + LB(lightBase, 1) * N.y + LB(lightBase, 2) * N.z, 0);
        c = clamp(LB(lightBase, 3) + LB(lightBase, 4) * d.x + LB(lightBase, 5) * d.y + LB(lightBase, 6) * d.z +
                      LB(lightBase, 7) * d.w, 0, LB(lightBase, 8));
    } else if (prog == 2) {
        float4 t = max(LB(lightBase, 0) * N.x + LB(lightBase, 1) * N.y + LB(lightBase, 2) * N.z, 0);
        float4 pz = pow_e(t.zzzz, e);
        float4 pw = pow_e(t.wwww, e);
        c = clamp(LB(lightBase, 3) + LB(lightBase, 4) * t.x + LB(lightBase, 5) * t.y + LB(lightBase, 6) * pz.x +
                      LB(lightBase, 7) * pw.x, 0, LB(lightBase, 8));
    } else if (prog == 3) {
        float4 dl = max(LB(lightBase, 0) * N.x + LB(lightBase, 1) * N.y + LB(lightBase, 2) * N.z, 0);
        float4 dh = pow_e(max(LB(lightBase, 8) * N.x + LB(lightBase, 9) * N.y + LB(lightBase, 10) * N.z, 0), e);
        c = clamp(LB(lightBase, 3) + LB(lightBase, 4) * dl.x + LB(lightBase, 5) * dl.y + LB(lightBase, 6) * dl.z +
                      LB(lightBase, 7) * dl.w + LB(lightBase, 11) * dh.x + LB(lightBase, 12) * dh.y +
                      LB(lightBase, 13) * dh.z + LB(lightBase, 14) * dh.w, 0, LB(lightBase, 15));
    } else if (prog == 4) {
        float3 V = P - LB(lightBase, 3).xyz;
        float3 R = V - 2 * dot(V, N) * N;
        float3 m = float3(LB(lightBase, 0).x, LB(lightBase, 1).x, LB(lightBase, 2).x);
        float r = max(dot(m, R) * rsqrt(max(dot(V, V), 1e-30)), 0);
        c = float4(trunc(LB(lightBase, 4).rgb * pow_e(r.xxxx, e).x), 128);
    } else if (prog == 5 || prog == 6) {
        float3 V = P - LB(lightBase, 3).xyz;
        float iv = rsqrt(max(dot(V, V), 1e-30));
        float3 Re = V - 2 * dot(V, N) * N;
        if (prog == 5) {
            float3 R = Re * iv;
            float3 Rv = R.x * LB(lightBase, 0).xyz + R.y * LB(lightBase, 1).xyz + R.z * LB(lightBase, 2).xyz;
            float m = 0.5 * rsqrt(max(Rv.x * Rv.x + Rv.y * Rv.y + (Rv.z + 1) * (Rv.z + 1), 1e-30));
            ST = float2(0.5 + Rv.x * m, 0.5 - Rv.y * m);
        } else {
            Re = Re.x * LB(lightBase, 0).xyz + Re.y * LB(lightBase, 1).xyz + Re.z * LB(lightBase, 2).xyz;
            float theta;
            if (Re.x >= Re.z && Re.x >= -Re.z) theta = Re.z / Re.x;
            else if (Re.x >= Re.z) theta = 6 - Re.x / Re.z;
            else if (Re.x >= -Re.z) theta = 2 - Re.x / Re.z;
            else theta = 4 + Re.z / Re.x;
            float y = Re.y * iv;
            ST = float2(LB(lightBase, 0).w * theta + LB(lightBase, 1).w,
                        LB(lightBase, 2).w * (y * y * y + 2 * y) + LB(lightBase, 3).w);
        }
        c = trunc(c * (LB(lightBase, 4) + LB(lightBase, 5) * min(dot(V, N) * iv, 0)));
    } else if (prog == 7) {
        c = clamp(c * LB(lightBase, 0) + LB(lightBase, 2), 0, LB(lightBase, 1));
    } else if (prog == 8) {
        float occ = flareO;
        if (flareGpu != 0) occ = rnd(255 * flareStrip.Load(int3((int)flareX, (int)flareY, 0)).r);
        c = min(c * float4(LB(lightBase, 0).rgb, occ / 255), 255);
        hidden = occ == 0;
    }

    Vu1Clip o;
    o.pc = P.x * C[0] + P.y * C[1] + P.z * C[2] + C[3];
    o.st = ST * texSize;
    o.color = c;
    if (hidden) {
        // Beyond the far plane: the clipper drops every triangle of the glow.
        o.pc = float4(0, 0, 2, 1);
        o.st = float2(0, 0);
        o.color = float4(0, 0, 0, 0);
    }
    o.zw = v.inst1;
    o.flat = v.inst0.z;
    o.rect = rect;
    o.tsel = tsel;
    o.rep = vu1_rep(v.inst3.w, v.vid);
    o.hide = hide;
    return o;
}

PsIn project_vu1(Vu1Clip v) {
    PsIn o;
    float4 pc = v.pc;
    o.pos.x = ndcMap.x * pc.x + ndcMap.y * pc.w - pc.w;
    o.pos.y = pc.w - (ndcMap.z * pc.y + ndcMap.w * pc.w);
    o.pos.w = pc.w;
    float Zw = v.zw.z != 0 ? v.zw.y + v.zw.x * pc.w : pc.z * viewScale.z + pc.w * viewCenter.z + pc.w * v.zw.w;
    o.pos.z = Zw * zNorm;
    float q = 1 / pc.w;
    o.fog = clamp(viewCenter.w + viewScale.w * min(pc.w, limits.w) * q, 0, 255);
    o.stq = float3(v.st * q, q);
    o.color = v.color;
    o.tclamp = float4(-1e30, -1e30, 1e30, 1e30);
    o.rect = v.rect;
    o.tsel = v.tsel;
    o.rep = v.rep;
    o.hide = v.hide;
    return o;
}

Vu1Clip vs_vu1(Vu1In v) { return vu1_vertex(v); }

PsIn vs_vu1_direct(Vu1In v) { return project_vu1(vu1_vertex(v)); }

float plane_distance(float4 p, int k) {
    if (k == 0) return 2 * p.w - p.x;
    if (k == 1) return 2 * p.w + p.x;
    if (k == 2) return 2 * p.w - p.y;
    if (k == 3) return 2 * p.w + p.y;
    if (k == 4) return p.w - p.z;
    return p.w + p.z;
}

Vu1Clip clip_lerp(Vu1Clip a, Vu1Clip b, float t) {
    Vu1Clip o = a;
    o.pc = lerp(a.pc, b.pc, t);
    o.st = lerp(a.st, b.st, t);
    o.color = lerp(a.color, b.color, t);
    o.hide = lerp(a.hide, b.hide, t);
    return o;
}

// The attributes that vary over a projected polygon: the position, then stq and fog, the colour
// and hide (what the draw's record gives is the same at every corner of a triangle).
struct ViewVertex {
    float4 pos;
    float4 stqf;
    float4 color;
    float hide;
};

ViewVertex view_vertex(PsIn p) {
    ViewVertex v;
    v.pos = p.pos;
    v.stqf = float4(p.stq, p.fog);
    v.color = p.color;
    v.hide = p.hide;
    return v;
}

// Distances to the target's four edges (inside >= 0), a little inside them: the device never has
// to clip what the clipper hands it in x and y.
float edge_distance(float4 p, int k) {
    float w = p.w * (1 - 1.0 / 65536);
    if (k == 0) return w - p.x;
    if (k == 1) return w + p.x;
    if (k == 2) return w - p.y;
    return w + p.y;
}

// The point at t of the way from a to b in clip space. The screen-linear attributes take its
// place along the edge on the screen, hide (perspective-correct) t itself: the values the
// rasteriser would have given the point.
ViewVertex edge_lerp(ViewVertex a, ViewVertex b, float t) {
    ViewVertex o;
    o.pos = lerp(a.pos, b.pos, t);
    float s = t * b.pos.w / o.pos.w;
    o.stqf = lerp(a.stqf, b.stqf, s);
    o.color = lerp(a.color, b.color, s);
    o.hide = lerp(a.hide, b.hide, t);
    return o;
}

// The clipper's polygon is cut to the target's edges before the device sees it: a device that
// clips triangles with screen-linear attributes against two of its edges where their corners'
// w differ may lose them (Mesa's software rasteriser under Wine drops them whole), which would
// leave the picture's corners unwritten. Inside the target the pixels are those the device
// would give the uncut fan.
[maxvertexcount(33)]
void gs_vu1(triangle Vu1Clip t[3], inout TriangleStream<PsIn> strip) {
    bool inside = true;
    [unroll] for (int k = 0; k < 6; k++) {
        float d0 = plane_distance(t[0].pc, k), d1 = plane_distance(t[1].pc, k), d2 = plane_distance(t[2].pc, k);
        if (d0 < 0 && d1 < 0 && d2 < 0) return;
        if (d0 < 0 || d1 < 0 || d2 < 0) inside = false;
    }

    Vu1Clip poly[9];
    Vu1Clip next[9];
    poly[0] = t[0];
    poly[1] = t[1];
    poly[2] = t[2];
    int n = 3;
    if (!inside) {
        [loop] for (int plane = 0; plane < 6; plane++) {
            int m = 0;
            [loop] for (int i = 0; i < n; i++) {
                Vu1Clip a = poly[i];
                Vu1Clip b = poly[i + 1 < n ? i + 1 : 0];
                float da = plane_distance(a.pc, plane), db = plane_distance(b.pc, plane);
                if (da >= 0 && m < 9) next[m++] = a;
                if ((da >= 0) != (db >= 0) && m < 9) next[m++] = clip_lerp(a, b, da / (da - db));
            }
            if (m < 3) return;
            n = m;
            [loop] for (int j = 0; j < n; j++) poly[j] = next[j];
        }
        if (t[0].flat != 0) {
            [loop] for (int j = 0; j < n; j++) poly[j].color = t[0].color;
        }
    }

    // The fan (vertex 0, vertex i, vertex i + 1) projected, then cut to the target's edges.
    PsIn lead = project_vu1(poly[0]);
    ViewVertex fan[13];
    ViewVertex cut[13];
    bool within = true;
    [loop] for (int j = 0; j < n; j++) {
        fan[j] = view_vertex(project_vu1(poly[j]));
        [unroll] for (int e = 0; e < 4; e++) within = within && edge_distance(fan[j].pos, e) >= 0;
    }
    if (!within) {
        [loop] for (int e = 0; e < 4; e++) {
            int m = 0;
            [loop] for (int i = 0; i < n; i++) {
                ViewVertex a = fan[i];
                ViewVertex b = fan[i + 1 < n ? i + 1 : 0];
                float da = edge_distance(a.pos, e), db = edge_distance(b.pos, e);
                if (da >= 0 && m < 13) cut[m++] = a;
                if ((da >= 0) != (db >= 0) && m < 13) cut[m++] = edge_lerp(a, b, da / (da - db));
            }
            if (m < 3) return;
            n = m;
            [loop] for (int j = 0; j < n; j++) fan[j] = cut[j];
        }
    }
    [loop] for (int i = 1; i + 1 < n; i++) {
        [unroll] for (int c = 0; c < 3; c++) {
            ViewVertex v = fan[c == 0 ? 0 : i + c - 1];
            PsIn o = lead;
            o.pos = v.pos;
            o.stq = v.stqf.xyz;
            o.fog = v.stqf.w;
            o.color = v.color;
            o.hide = v.hide;
            strip.Append(o);
        }
        strip.RestartStrip();
    }
}

#endif

// ---------------------------------------------------------------------------------------------
#if defined(SEC_PS)

cbuffer CbPs : register(b0) {
    float4 texRect;   // x0, y0, 1 / width, 1 / height in GS texels
    uint flags;
    float aref;
    float fix;
    float rowScale;
    float4 fogTa0;    // rgb: FOGCOL; w: TA0
    float4 ta1;       // x: TA1; y: C = Ad selectors; z: anisotropic check mode; w: most taps
};

cbuffer CbMirror : register(b1) {
    uint4 mirrorKeep;
};

Texture2D t0 : register(t0);
SamplerState s0 : register(s0);
Texture2D dstCopy : register(t1);
#if defined(MERGED_PS)
Texture2D mt1 : register(t2);   Texture2D mt2 : register(t3);   Texture2D mt3 : register(t4);
Texture2D mt4 : register(t5);   Texture2D mt5 : register(t6);   Texture2D mt6 : register(t7);
Texture2D mt7 : register(t8);   Texture2D mt8 : register(t9);   Texture2D mt9 : register(t10);
Texture2D mt10 : register(t11); Texture2D mt11 : register(t12); Texture2D mt12 : register(t13);
Texture2D mt13 : register(t14); Texture2D mt14 : register(t15); Texture2D mt15 : register(t16);
SamplerState ms1 : register(s1);   SamplerState ms2 : register(s2);   SamplerState ms3 : register(s3);
SamplerState ms4 : register(s4);   SamplerState ms5 : register(s5);   SamplerState ms6 : register(s6);
SamplerState ms7 : register(s7);   SamplerState ms8 : register(s8);   SamplerState ms9 : register(s9);
SamplerState ms10 : register(s10); SamplerState ms11 : register(s11); SamplerState ms12 : register(s12);
SamplerState ms13 : register(s13); SamplerState ms14 : register(s14); SamplerState ms15 : register(s15);
#endif
Texture2D<float> zBuf : register(t17);

#define PSF_ANISO (1u << 5)
#define PSF_BLEND_AD (1u << 22)
#define PSF_FULL_MODULATE (1u << 23)
#define PSF_INST_RECT (1u << 24)
#define PSF_AD_INST (1u << 25)
#define PS_TEX_FLAGS 0x80302Fu

// A level-0 sample, or one with explicit gradients, from a merged draw's slot (0: t0/s0).
float4 tex_sample(uint slot, float2 uv, float2 gx, float2 gy, bool grad) {
#if defined(MERGED_PS)
#define SLOT_CASE(i) case i: return grad ? mt##i.SampleGrad(ms##i, uv, gx, gy) : mt##i.SampleLevel(ms##i, uv, 0);
    switch (slot) {
    SLOT_CASE(1) SLOT_CASE(2) SLOT_CASE(3) SLOT_CASE(4) SLOT_CASE(5) SLOT_CASE(6) SLOT_CASE(7) SLOT_CASE(8)
    SLOT_CASE(9) SLOT_CASE(10) SLOT_CASE(11) SLOT_CASE(12) SLOT_CASE(13) SLOT_CASE(14) SLOT_CASE(15)
    default: break;
    }
#endif
    return grad ? t0.SampleGrad(s0, uv, gx, gy) : t0.SampleLevel(s0, uv, 0);
}

bool depth_compare(float a, float b, uint f) {
    if (f == 0) return false;
    if (f == 1) return true;
    if (f == 2) return a < b;
    if (f == 3) return a <= b;
    if (f == 4) return a == b;
    if (f == 5) return a >= b;
    if (f == 6) return a > b;
    return a != b;
}

// The colour over the pixel's footprint: taps along the longer derivative, weighted by how
// much each texel's alpha shows it.
float3 footprint(uint slot, float2 tcU, float2 dx, float2 dy, float4 range, float4 tr, uint fl, uint am,
                 float3 centre) {
    float lx = length(dx), ly = length(dy);
    float minor = max(min(lx, ly), 1);
    int n = (int)min(ceil(max(lx, ly) / minor), ta1.w);
    if (n <= 1 || ta1.z == 1) return centre;
    float2 axis = lx >= ly ? dx : dy;
    float2 across = lx >= ly ? dy : dx;
    float3 sum = 0;
    float wsum = 0;
    [loop] for (int i = 0; i < n && i < 16; i++) {
        float2 tc = clamp(tcU + axis * ((i + 0.5) / n - 0.5), range.xy, range.zw);
        float2 uv = (tc - tr.xy) * tr.zw;
        float4 s = tex_sample(slot, uv, axis / n * tr.zw, across * tr.zw, am == 3);
        float w = 1;
        if (ta1.z != 2 && (fl & 8u) != 0) {
            if (am == 0 || am == 3) w = s.a;
            else if (am == 2) w = (s.a >= 0.5 ? ta1.x : fogTa0.w);
        }
        sum += s.rgb * w;
        wsum += w;
    }
    return wsum > 0 ? sum / wsum : centre;
}

struct PsOut {
    float4 c0 : SV_Target0;
    float4 c1 : SV_Target1;
#if defined(FOLD_PS)
    float depth : SV_Depth;
#endif
};

PsOut ps_body(float4 pos, float3 stq, float4 color, float fog, float4 range, float4 rect, uint2 tsel, uint rep,
              float hide) {
    if (hide > 0.5 && hide < 1.5) discard;
    uint fl = flags;
    uint slot = 0;
#if defined(MERGED_PS)
    if (tsel.x != 0xFFFF) {
        fl = (flags & ~PS_TEX_FLAGS) | tsel.y;
        slot = tsel.x;
    }
#endif
    float2 tcU = stq.xy / stq.z;
    float2 dx = ddx(tcU), dy = ddy(tcU);

    uint scan = (fl >> 18) & 3;
    if (scan >= 2) {
        uint row = (uint)floor(pos.y / rowScale);
        if ((row & 1) == (scan & 1)) discard;
    }
    if (fl & (1u << 20)) {
        bool bit = rnd(255 * dstCopy.Load(int3(pos.xy, 0)).a) >= 128;
        if (bit != ((fl & (1u << 21)) != 0)) discard;
    }

    float4 c = floor(color + 0.001);
    if (fl & 1u) {
        float2 tc = clamp(tcU, range.xy, range.zw);
        float4 tr = (fl & PSF_INST_RECT) ? rect : texRect;
        float2 uv = (tc - tr.xy) * tr.zw;
        uint am = (fl >> 12) & 3;
        float4 s;
        if (am == 3) {
            s = tex_sample(slot, uv, dx * tr.zw, dy * tr.zw, true);
            s.a = tex_sample(slot, uv, 0, 0, false).a;
        } else {
            s = tex_sample(slot, uv, 0, 0, false);
        }
        float4 t = rnd(255 * s);
        if (fl & PSF_ANISO) t.rgb = rnd(255 * footprint(slot, tcU, dx, dy, range, tr, fl, am, s.rgb));
        if (am == 1) t.a = fogTa0.w;
        else if (am == 2) t.a = t.a >= 128 ? ta1.x : fogTa0.w;
        else if (am == 3) t.a = rnd(128 * s.a);

        uint tfx = (fl >> 1) & 3;
        float3 rgb;
        if (tfx == 1) rgb = t.rgb;
        else if (fl & PSF_FULL_MODULATE) rgb = floor(t.rgb * c.rgb / 255 + 0.5);
        else rgb = floor(t.rgb * c.rgb / 128);
        if (tfx >= 2) rgb += c.a;
        float a;
        if ((fl & 8u) == 0) a = c.a;
        else if (tfx == 0) a = floor(t.a * c.a / 128);
        else if (tfx == 2) a = t.a + c.a;
        else a = t.a;
        c = min(float4(rgb, a), 255);
    }
    if (hide > 1.5 && c.a < 112) discard;
    if (fl & 16u) {
        float f = clamp(floor(fog), 0, 255);
        // The quotient of whole numbers by 255 is never within 0.001 below the next integer.
        c.rgb = floor((f * c.rgb + (255 - f) * fogTa0.rgb) / 255 + 0.001);
    }
    c = clamp(c, 0, 255);

    uint gate = (fl >> 10) & 3;
    if (gate != 0) {
        bool ok = depth_compare(c.a, aref, (fl >> 6) & 7);
        if (gate == 1 && !ok) discard;
        if (gate == 2 && ok) discard;
    }

    float cf = (fl & (1u << 17)) ? fix / 128 : c.a / 128;
    float aOut = c.a + (((fl & (1u << 9)) != 0 && c.a < 128) ? 128 : 0);

    float3 outc;
    uint mode = (fl >> 14) & 7;
    if (mode == 1) outc = saturate(c.rgb * (1 + min(cf, 1)) / 255);
    else if (mode == 2) outc = saturate(c.rgb / 128);
    else if (mode == 3) outc = float3(cf, cf, cf);
    else if (mode == 4) outc = float3(0, 0, 0);
    else if (mode == 5) outc = min(floor(c.rgb * cf), 255) / 255;
    else outc = c.rgb / 255;

    if (fl & PSF_BLEND_AD) {
        float4 d = rnd(255 * dstCopy.Load(int3(pos.xy, 0)));
        uint sel = (uint)ta1.y;
        float3 A = (sel & 3) == 0 ? c.rgb : ((sel & 3) == 1 ? d.rgb : 0);
        float3 B = ((sel >> 2) & 3) == 0 ? c.rgb : (((sel >> 2) & 3) == 1 ? d.rgb : 0);
        float3 D = ((sel >> 6) & 3) == 0 ? c.rgb : (((sel >> 6) & 3) == 1 ? d.rgb : 0);
        outc = clamp(floor((A - B) * d.a / 128) + D, 0, 255) / 255;
    }

#if defined(MIRROR_PS)
    if ((aOut >= 128) == (mirrorKeep.x != 0)) discard;
#endif

    PsOut o;
#if defined(FOLD_PS)
    float stored = zBuf.Load(int3(pos.xy, 0));
    if ((fl & (1u << 31)) && !depth_compare(pos.z, stored, (fl >> 28) & 7)) discard;
    uint mirrorRep = (fl & PSF_AD_INST) ? 2 : 1;
    if (rep == mirrorRep) {
        if ((aOut >= 128) == ((fl & (1u << 27)) != 0)) discard;
        o.depth = stored == 1 ? 0 : 1;
    } else {
        o.depth = stored;
    }
#endif

    float a1 = saturate(cf);
    if (fl & PSF_AD_INST) {
        if (rep == 0) {
            aOut = 0;
            a1 = 0;
        } else {
            a1 = 1;
        }
    }
    o.c0 = float4(outc, aOut / 255);
    o.c1 = float4(0, 0, 0, a1);
    return o;
}

PsOut ps_main(PsIn i) { return ps_body(i.pos, i.stq, i.color, i.fog, i.tclamp, i.rect, i.tsel, i.rep, i.hide); }

PsOut ps_main_flat(PsInFlat i) {
    return ps_body(i.pos, i.stq, i.color, i.fog, i.tclamp, i.rect, i.tsel, i.rep, i.hide);
}

float4 ps_mirror_sync(FullOut i) : SV_Target {
    if (rnd(255 * dstCopy.Load(int3(i.pos.xy, 0)).a) < 128) discard;
    return float4(0, 0, 0, 0);
}

float ps_depth_copy(PsIn i) : SV_Depth {
    float2 tc = clamp(i.stq.xy / i.stq.z, i.tclamp.xy, i.tclamp.zw);
    float2 uv = (tc - texRect.xy) * texRect.zw;
    // The red channel taken by a product, not a swizzle: a sampled component written straight to
    // the depth output reaches the depth buffer as 0 under Wine.
    return dot(t0.SampleLevel(s0, uv, 0), float4(1, 0, 0, 0));
}

#endif

// ---------------------------------------------------------------------------------------------
#if defined(SEC_PRESENT)

cbuffer CbPresent : register(b0) {
    float4 srcRect;  // first u, first v, last u, last v
    float4 taps;     // step u, step v, taps across, taps down
};
Texture2D picture : register(t0);
SamplerState pictureSampler : register(s0);

float4 ps_present(FullOut i) : SV_Target {
    float2 uv = lerp(srcRect.xy, srcRect.zw, i.uv);
    int nx = max(1, (int)taps.z), ny = max(1, (int)taps.w);
    if (nx * ny == 1) return float4(picture.SampleLevel(pictureSampler, uv, 0).rgb, 1);
    float2 start = uv - taps.xy * float2(nx - 1, ny - 1) / 2;
    float3 sum = 0;
    [loop] for (int y = 0; y < ny; y++) {
        [loop] for (int x = 0; x < nx; x++) sum += picture.SampleLevel(pictureSampler, start + taps.xy * float2(x, y), 0).rgb;
    }
    return float4(sum / (nx * ny), 1);
}

#endif

// ---------------------------------------------------------------------------------------------
#if defined(SEC_PFX)

cbuffer CbPfx : register(b0) {
    float4 colR;      // matrix column of the red input, in bytes
    float4 colG;
    float4 colB;
    float4 srcScale;  // xy: source pixels per destination pixel
};
Texture2D pfxPicture : register(t0);
Texture2D pfxCurve : register(t1);

float3 curve(float i) { return rnd(255 * pfxCurve.Load(int3((int)i, 0, 0)).rgb); }

float4 ps_pfx_color(FullOut i) : SV_Target {
    int2 p = int2(i.pos.xy * srcScale.xy);
    float3 s = rnd(255 * pfxPicture.Load(int3(p, 0)).rgb);
    float3 p1 = min(floor(curve(s.r) * colR.rgb / 128), 255);
    float3 p2 = min(p1 + floor(curve(s.b) * colB.rgb / 128), 255);
    float3 p3 = min(p2 + floor(curve(s.g) * colG.rgb / 128), 255);
    return float4(p3 / 255, 0);
}

#endif

// ---------------------------------------------------------------------------------------------
#if defined(SEC_PLANE)

cbuffer CbPlane : register(b0) {
    int4 plane;  // channel (0 red, 1 green, other blue), shift, mask
};
Texture2D frame : register(t0);
Texture2D palette : register(t1);

float4 ps_plane(FullOut i) : SV_Target {
    float4 px = frame.Load(int3(i.pos.xy, 0));
    float v = plane.x == 0 ? px.r : (plane.x == 1 ? px.g : px.b);
    uint index = ((uint)rnd(255 * v) >> plane.y) & (uint)plane.z;
    return palette.Load(int3(index, 0, 0));
}

#endif

// ---------------------------------------------------------------------------------------------
#if defined(SEC_FLARE)

cbuffer CbFlare : register(b0) {
    int4 box;        // origin x0, y0; columns; rows
    int4 rects[5];   // x0, y0, x1, y1 (exclusive)
    int4 misc;       // rectangle count; depth test; Cs; half-height flag
    float4 zs;       // native depth pixels per GS pixel x, y; the shape's Z
    int4 scr;        // the screen's GS width and height
    float4 wx4[17];
    float4 wy4[17];
};

cbuffer CbFlareBatch : register(b1) {
    float4 fzs;
    int4 fscr;       // screen width, height, half-height flag, the draw's first query
    int4 fstrip;     // result strip width, height
};

Texture2D<float> zTex : register(t0);
Texture2D<float> batchDepth : register(t3);
Buffer<float4> flareWts : register(t4);
Buffer<float4> flareRecs : register(t5);
Texture2D<float> flareSum : register(t6);

float weight_of(float4 w[17], int k) {
    float4 v = w[k / 4];
    int c = k % 4;
    return c == 0 ? v.x : (c == 1 ? v.y : (c == 2 ? v.z : v.w));
}

float component(float4 v, int c) { return c == 0 ? v.x : (c == 1 ? v.y : (c == 2 ? v.z : v.w)); }

bool in_rects(int gx, int gy, int count, int4 r0, int4 r1, int4 r2, int4 r3, int4 r4) {
    int4 r[5] = {r0, r1, r2, r3, r4};
    [loop] for (int k = 0; k < count && k < 5; k++) {
        if (gx >= r[k].x && gx < r[k].z && gy >= r[k].y && gy < r[k].w) return true;
    }
    return false;
}

bool depth_passes(int test, float z, float stored) {
    return test == 1 || (test == 2 && z >= stored) || (test == 3 && z > stored);
}

float4 ps_flare(FullOut i) : SV_Target {
    float sum = 0;
    [loop] for (int y = 0; y < box.w; y++) {
        float wy = weight_of(wy4, y);
        if (wy == 0) continue;
        [loop] for (int x = 0; x < box.z; x++) {
            float wx = weight_of(wx4, x);
            if (wx == 0) continue;
            int gx = clamp(box.x + x, 0, scr.x - 1), gy = clamp(box.y + y, 0, scr.y - 1);
            if (!in_rects(gx, gy, misc.x, rects[0], rects[1], rects[2], rects[3], rects[4])) continue;
            int fy = misc.w ? gy / 2 : gy;
            float stored = zTex.Load(int3((int)((gx + 0.5) * zs.x), (int)((fy + 0.5) * zs.y), 0));
            if (depth_passes(misc.y, zs.z, stored)) sum += wx * wy * 255;
        }
    }
    float a = clamp(floor(sum + 0.5), 0, 255);
    float c = min((float)((misc.z * (int)a) >> 7), 255);
    return float4(c, c, c, a) / 255;
}

struct FlarePoint {
    float4 pos : SV_Position;
    nointerpolation float4 value : TEXCOORD0;
};

float4 texel_position(float2 texel) {
    float2 ndc = (texel + 0.5) / float2(fstrip.xy);
    return float4(ndc.x * 2 - 1, 1 - ndc.y * 2, 0, 1);
}

FlarePoint vs_flare_pt(uint id : SV_VertexID, uint instance : SV_InstanceID) {
    int rec = fscr.w + (int)instance;
    int4 b = asint(flareRecs.Load(rec * 8));
    int4 m = asint(flareRecs.Load(rec * 8 + 6));
    float4 w7 = flareRecs.Load(rec * 8 + 7);
    int x = (int)id % b.z, y = (int)id / b.z;
    FlarePoint o;
    o.pos = texel_position(w7.yz);
    float term = 0;
    int gx = clamp(b.x + x, 0, fscr.x - 1), gy = clamp(b.y + y, 0, fscr.y - 1);
    int4 r0 = asint(flareRecs.Load(rec * 8 + 1)), r1 = asint(flareRecs.Load(rec * 8 + 2)),
         r2 = asint(flareRecs.Load(rec * 8 + 3)), r3 = asint(flareRecs.Load(rec * 8 + 4)),
         r4 = asint(flareRecs.Load(rec * 8 + 5));
    if (in_rects(gx, gy, m.x, r0, r1, r2, r3, r4)) {
        float wx = component(flareWts.Load(m.w * 32 + x / 4), x % 4);
        float wy = component(flareWts.Load(m.w * 32 + 16 + y / 4), y % 4);
        int fy = fscr.z ? gy / 2 : gy;
        float stored = batchDepth.Load(int3((int)((gx + 0.5) * fzs.x), (int)((fy + 0.5) * fzs.y), 0));
        term = depth_passes(m.y, w7.x, stored) ? wx * wy * 255 : 0;
    }
    o.value = float4(term, 0, 0, 0);
    return o;
}

float4 ps_flare_pt(FlarePoint i) : SV_Target { return float4(i.value.x, 0, 0, 0); }

FlarePoint vs_flare_conv(uint id : SV_VertexID) {
    int rec = fscr.w + (int)id;
    int4 m = asint(flareRecs.Load(rec * 8 + 6));
    float4 w7 = flareRecs.Load(rec * 8 + 7);
    FlarePoint o;
    o.pos = texel_position(w7.yz);
    float sum = flareSum.Load(int3((int)w7.y, (int)w7.z, 0));
    float a = clamp(floor(sum + 0.5), 0, 255);
    float c = min((float)((m.z * (int)a) >> 7), 255);
    o.value = float4(c, c, c, a) / 255;
    return o;
}

float4 ps_flare_conv(FlarePoint i) : SV_Target { return i.value; }

#endif

// ---------------------------------------------------------------------------------------------
#if defined(SEC_DRESOLVE)

Texture2DMS<float4> depthMS : register(t0);

// Sample 0's depth taken by a product, not a swizzle (see ps_depth_copy).
float ps_depth_resolve(FullOut i) : SV_Depth { return dot(depthMS.Load(int2(i.pos.xy), 0), float4(1, 0, 0, 0)); }

#endif

// ---------------------------------------------------------------------------------------------
#if defined(SEC_CRESOLVE)

Texture2DMS<float4> colourMS : register(t0);

float4 ps_color_resolve(FullOut i) : SV_Target {
    uint width, height, samples;
    colourMS.GetDimensions(width, height, samples);
    float4 sum = 0;
    [loop] for (uint s = 0; s < samples; s++) sum += colourMS.Load(int2(i.pos.xy), s);
    return sum / samples;
}

#endif

// ---------------------------------------------------------------------------------------------
#if defined(SEC_FXAA)

cbuffer CbFxaa : register(b0) {
    float4 rcpFrame;  // xy: 1 / width, 1 / height in native pixels
};
Texture2D fxaaPicture : register(t0);
SamplerState fxaaSampler : register(s0);

float luma(float3 c) { return dot(c, float3(0.299, 0.587, 0.114)); }
float luma_at(float2 uv) { return luma(fxaaPicture.SampleLevel(fxaaSampler, uv, 0).rgb); }
float luma_off(float2 uv, float2 o) { return luma_at(uv + o * rcpFrame.xy); }

static const float kSteps[8] = {1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0};

float4 ps_fxaa(FullOut i) : SV_Target {
    float2 uv = i.uv;
    float4 centre = fxaaPicture.SampleLevel(fxaaSampler, uv, 0);
    float lM = luma(centre.rgb);
    float lS = luma_off(uv, float2(0, 1)), lE = luma_off(uv, float2(1, 0));
    float lN = luma_off(uv, float2(0, -1)), lW = luma_off(uv, float2(-1, 0));
    float maxL = max(max(max(lS, lE), max(lN, lW)), lM);
    float minL = min(min(min(lS, lE), min(lN, lW)), lM);
    float range = maxL - minL;
    if (range < max(0.0625, maxL * 0.125)) return centre;

    float lNW = luma_off(uv, float2(-1, -1)), lSE = luma_off(uv, float2(1, 1));
    float lNE = luma_off(uv, float2(1, -1)), lSW = luma_off(uv, float2(-1, 1));
    float lNS = lN + lS, lWE = lW + lE;
    float edgeH = abs(-2 * lW + lNW + lSW) + abs(-2 * lM + lNS) * 2 + abs(-2 * lE + lNE + lSE);
    float edgeV = abs(-2 * lS + lSW + lSE) + abs(-2 * lM + lWE) * 2 + abs(-2 * lN + lNW + lNE);
    bool horizontal = edgeH >= edgeV;

    float subA = (2 * (lNS + lWE) + (lNW + lSW + lNE + lSE)) / 12;
    float subB = saturate(abs(subA - lM) / range);
    float subC = (-2 * subB + 3) * subB * subB;
    float subPix = subC * subC * 0.5;

    float lNeg = horizontal ? lN : lW, lPos = horizontal ? lS : lE;
    float gNeg = abs(lNeg - lM), gPos = abs(lPos - lM);
    float stepLen = horizontal ? rcpFrame.y : rcpFrame.x;
    bool pairNeg = gNeg >= gPos;
    float gradient = max(gNeg, gPos);
    float lPair = pairNeg ? lNeg : lPos;
    if (pairNeg) stepLen = -stepLen;
    float lLocal = (lPair + lM) * 0.5;
    float gScaled = gradient * 0.25;

    float2 pos = uv;
    if (horizontal) pos.y += stepLen * 0.5;
    else pos.x += stepLen * 0.5;
    float2 off = horizontal ? float2(rcpFrame.x, 0) : float2(0, rcpFrame.y);

    float2 pN = pos - off * kSteps[0], pP = pos + off * kSteps[0];
    float eN = luma_at(pN) - lLocal, eP = luma_at(pP) - lLocal;
    bool doneN = abs(eN) >= gScaled, doneP = abs(eP) >= gScaled;
    [loop] for (int s = 1; s < 8 && !(doneN && doneP); s++) {
        if (!doneN) {
            pN -= off * kSteps[s];
            eN = luma_at(pN) - lLocal;
            doneN = abs(eN) >= gScaled;
        }
        if (!doneP) {
            pP += off * kSteps[s];
            eP = luma_at(pP) - lLocal;
            doneP = abs(eP) >= gScaled;
        }
    }
    float dN = horizontal ? uv.x - pN.x : uv.y - pN.y;
    float dP = horizontal ? pP.x - uv.x : pP.y - uv.y;
    bool lessM = (lM - lLocal) < 0;
    bool goodN = (eN < 0) != lessM, goodP = (eP < 0) != lessM;
    float spanLen = dN + dP;
    bool nearN = dN < dP;
    float dist = min(dN, dP);
    bool good = nearN ? goodN : goodP;
    float pixOff = good ? (-dist / spanLen + 0.5) : 0;
    float finalOff = max(pixOff, subPix);
    float2 at = uv;
    if (horizontal) at.y += finalOff * stepLen;
    else at.x += finalOff * stepLen;
    return float4(fxaaPicture.SampleLevel(fxaaSampler, at, 0).rgb, centre.a);
}

#endif
