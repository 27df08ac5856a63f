"""The staff reader: a convolutional encoder over the 256 x 1280 canvas that
reads it as a sequence of columns, and a transformer decoder that writes one
token row per step over six heads.

The decoder's attention has 8 heads of 64 values, the width of the caches
the engine's token loop carries between steps ([1, 8, rows, 64]).
"""
import math

import torch
import torch.nn as nn
import torch.nn.functional as Fn

HEADS, HEAD_DIM = 8, 64
INNER = HEADS * HEAD_DIM
MAX_STEPS = 640


class ConvBN(nn.Sequential):
    def __init__(self, cin, cout, stride):
        super().__init__(nn.Conv2d(cin, cout, 3, stride, 1, bias=False), nn.BatchNorm2d(cout),
                         nn.ReLU(inplace=True))


class Res(nn.Module):
    def __init__(self, c):
        super().__init__()
        self.a = ConvBN(c, c, 1)
        self.b = nn.Sequential(nn.Conv2d(c, c, 3, 1, 1, bias=False), nn.BatchNorm2d(c))

    def forward(self, x):
        return Fn.relu(x + self.b(self.a(x)))


class Attention(nn.Module):
    def __init__(self, d, dk=None):
        super().__init__()
        self.q = nn.Linear(d, INNER)
        self.k = nn.Linear(dk or d, INNER)
        self.v = nn.Linear(dk or d, INNER)
        self.o = nn.Linear(INNER, d)

    def split(self, x):   # [B, T, INNER] -> [B, 8, T, 64]
        b, t, _ = x.shape
        return x.view(b, t, HEADS, HEAD_DIM).transpose(1, 2)

    def attend(self, q, k, v, mask=None, keep=None):
        w = torch.matmul(q, k.transpose(-1, -2)) / math.sqrt(HEAD_DIM)
        if mask is not None:
            w = w + mask
        p = torch.softmax(w, -1)
        if keep is not None:
            keep.append(p)
        a = torch.matmul(p, v)                          # [B, 8, T, 64]
        b, _, t, _ = a.shape
        return self.o(a.transpose(1, 2).reshape(b, t, INNER))


class EncoderLayer(nn.Module):
    def __init__(self, d, ff):
        super().__init__()
        self.n1, self.n2 = nn.LayerNorm(d), nn.LayerNorm(d)
        self.attn = Attention(d)
        self.ff = nn.Sequential(nn.Linear(d, ff), nn.GELU(), nn.Linear(ff, d))
        self.drop = nn.Dropout(0.1)

    def forward(self, x):
        h = self.n1(x)
        a = self.attn
        x = x + self.drop(a.attend(a.split(a.q(h)), a.split(a.k(h)), a.split(a.v(h))))
        return x + self.drop(self.ff(self.n2(x)))


class DecoderLayer(nn.Module):
    def __init__(self, d, d_ctx, ff):
        super().__init__()
        self.n1, self.n2, self.n3 = nn.LayerNorm(d), nn.LayerNorm(d), nn.LayerNorm(d)
        self.self_attn = Attention(d)
        self.cross = Attention(d, d_ctx)
        self.ff = nn.Sequential(nn.Linear(d, ff), nn.GELU(), nn.Linear(ff, d))
        self.drop = nn.Dropout(0.1)

    def forward(self, x, ctx, mask, keep=None):
        h = self.n1(x)
        sa = self.self_attn
        x = x + self.drop(sa.attend(sa.split(sa.q(h)), sa.split(sa.k(h)), sa.split(sa.v(h)), mask))
        h = self.n2(x)
        ca = self.cross
        x = x + self.drop(ca.attend(ca.split(ca.q(h)), ca.split(ca.k(ctx)), ca.split(ca.v(ctx)), keep=keep))
        return x + self.drop(self.ff(self.n3(x)))


class Encoder(nn.Module):
    """[B, 1, 256, 1280] -> [B, 160, d]: one position per 8 columns."""

    def __init__(self, d=256, layers=3):
        super().__init__()
        self.cnn = nn.Sequential(
            ConvBN(1, 24, 2),           # 128 x 640
            ConvBN(24, 48, 2),          # 64 x 320
            ConvBN(48, 64, 2),          # 32 x 160
            Res(64),
            ConvBN(64, 96, (2, 1)),     # 16 x 160
            Res(96),
            ConvBN(96, 128, (2, 1)),    # 8 x 160
            Res(128),
        )
        self.collapse = nn.Linear(128 * 8, d)
        self.pos = nn.Parameter(torch.zeros(1, 160, d))
        self.layers = nn.ModuleList(EncoderLayer(d, 4 * d) for _ in range(layers))
        self.norm = nn.LayerNorm(d)

    def forward(self, x):
        f = self.cnn(x)                                  # [B, C, 8, 160]
        b, c, h, w = f.shape
        f = f.permute(0, 3, 1, 2).reshape(b, w, c * h)   # [B, 160, C*8]
        f = self.collapse(f) + self.pos[:, :w]
        for layer in self.layers:
            f = layer(f)
        return self.norm(f)


class Decoder(nn.Module):
    def __init__(self, sizes, d=256, d_ctx=256, layers=4, ff=1024):
        super().__init__()
        self.sizes = sizes
        self.emb = nn.ModuleDict({f: nn.Embedding(sizes[f], d)
                                  for f in ("rhythm", "pitch", "lift", "articulation", "slur")})
        self.pos = nn.Embedding(MAX_STEPS, d)
        self.layers = nn.ModuleList(DecoderLayer(d, d_ctx, ff) for _ in range(layers))
        self.norm = nn.LayerNorm(d)
        self.heads = nn.ModuleDict({f: nn.Linear(d, sizes[f])
                                    for f in ("rhythm", "pitch", "lift", "position", "articulation", "slur")})

    def embed(self, prev, steps):
        x = sum(self.emb[f](prev[f]) for f in self.emb)
        return x + self.pos(steps)

    def forward(self, prev, ctx, keep=None):
        """prev: {field: [B, T]} previous tokens; ctx: [B, S, d_ctx]. The
        cross-attention weights of every layer are appended to `keep`."""
        t = prev["rhythm"].shape[1]
        steps = torch.arange(t, device=ctx.device).clamp(max=MAX_STEPS - 1)[None]
        x = self.embed(prev, steps)
        mask = torch.full((t, t), float("-inf"), device=ctx.device).triu(1)
        for layer in self.layers:
            x = layer(x, ctx, mask, keep)
        x = self.norm(x)
        return {f: h(x) for f, h in self.heads.items()}


class Reader(nn.Module):
    def __init__(self, sizes):
        super().__init__()
        self.encoder = Encoder()
        self.decoder = Decoder(sizes)
        # column classifier over the encoder output, trained with CTC so that
        # the encoder learns where the symbols stand before the decoder does
        self.ctc = nn.Linear(256, sizes["rhythm"])

    def forward(self, images, prev, keep=None):
        ctx = self.encoder(images)
        return self.decoder(prev, ctx, keep), self.ctc(ctx)


def parameter_count(m):
    return sum(p.numel() for p in m.parameters())
