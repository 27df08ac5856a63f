"""The segmentation net: a small fully convolutional encoder-decoder.

Input [B, 3, H, W] holding the page's bytes unscaled (0 to 255; the three
channels are equal on a prepared page, so their mean is read), H and W
multiples of 16; output [B, 6, H, W] class scores. A strided stem takes the
page to half resolution, four levels go down to a sixteenth with two 3x3
convolutions each, and the decoder brings each level up by nearest neighbour
and joins it with the encoder's features of that level. The last layer works
at full resolution on the decoder's features and the page itself, so strokes
one pixel wide keep their place.
"""
import torch
from torch import nn

import classes

WIDTHS = (16, 32, 48, 64)
HEAD = 8


def conv(cin, cout, k=3, stride=1, pad=1):
    return [nn.Conv2d(cin, cout, k, stride=stride, padding=pad, bias=False), nn.BatchNorm2d(cout),
            nn.ReLU(inplace=True)]


class SegNet(nn.Module):
    def __init__(self, widths=WIDTHS, head=HEAD):
        super().__init__()
        self.widths, self.head_width = tuple(widths), head
        w = self.widths
        self.down = nn.ModuleList(
            [nn.Sequential(*conv(1, w[0], 4, 2, 1), *conv(w[0], w[0]))] +
            [nn.Sequential(*conv(w[i - 1], w[i]), *conv(w[i], w[i])) for i in range(1, len(w))])
        self.up = nn.ModuleList([nn.Sequential(*conv(w[i + 1] + w[i], w[i])) for i in range(len(w) - 1)])
        self.pool = nn.MaxPool2d(2)
        self.full = nn.Sequential(*conv(w[0] + 1, head))
        self.head = nn.Conv2d(head, classes.NUM_CLASSES, 1)

    def forward(self, x):
        # paper white is about 0.5, ink about -0.5
        page = x.mean(1, keepdim=True) * (1.0 / 255.0) - 0.5
        skips = []
        y = page
        for i, d in enumerate(self.down):
            y = d(y if i == 0 else self.pool(y))
            skips.append(y)
        for i in range(len(self.up) - 1, -1, -1):
            y = nn.functional.interpolate(y, scale_factor=2.0, mode="nearest")
            y = self.up[i](torch.cat([y, skips[i]], 1))
        y = nn.functional.interpolate(y, scale_factor=2.0, mode="nearest")
        return self.head(self.full(torch.cat([y, page], 1)))
