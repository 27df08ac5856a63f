"""The two page-text nets: a small differentiable-binarisation style text
detector and a small convolutional CTC recogniser."""
import torch
from torch import nn
from torch.nn import functional as Fn

import charset

# The detector's per-channel normalisation (channels blue, green, red), as
# the engine applies it before the net.
DET_MEAN = (0.406, 0.456, 0.485)
DET_STD = (0.225, 0.224, 0.229)
REC_HEIGHT = 48


def conv_bn(cin, cout, stride=1, kernel=3, pad=1):
    return nn.Sequential(nn.Conv2d(cin, cout, kernel, stride, pad, bias=False), nn.BatchNorm2d(cout),
                         nn.ReLU(inplace=True))


class DetNet(nn.Module):
    """[N, 3, H, W] normalised page (H and W multiples of 32) to the text
    probability map [N, 1, H/2, W/2]: a four-level encoder and a top-down
    path that joins each level with the one above."""

    def __init__(self, widths=(12, 24, 48, 96)):
        super().__init__()
        self.widths = list(widths)
        w = self.widths
        # one convolution at half size, where most pixels are
        self.enc = nn.ModuleList([conv_bn(3, w[0], 2)])
        cin = w[0]
        for c in w[1:]:
            self.enc.append(nn.Sequential(conv_bn(cin, c, 2), conv_bn(c, c)))
            cin = c
        self.ctx = conv_bn(w[3], w[3])
        self.up = nn.ModuleList([conv_bn(w[3] + w[2], w[2]), conv_bn(w[2] + w[1], w[1]), conv_bn(w[1] + w[0], w[0])])
        self.head = nn.Conv2d(w[0], 1, 3, 1, 1)

    def forward(self, x):
        feats = []
        for e in self.enc:
            x = e(x)
            feats.append(x)
        y = self.ctx(feats[3])
        for up, skip in zip(self.up, (feats[2], feats[1], feats[0])):
            y = Fn.interpolate(y, scale_factor=2.0, mode="nearest")
            y = up(torch.cat([y, skip], 1))
        return self.head(y)  # logits; the exported graph ends in a sigmoid


class RecNet(nn.Module):
    """[N, 3, 48, W] crop planes to [N, W/4, K] class scores: convolutions
    that bring the height to one row and the width to a quarter, then 1-D
    convolutions along the line for context."""

    def __init__(self, widths=(24, 48, 80, 128, 160), classes=charset.NUM_CLASSES):
        super().__init__()
        self.widths, self.classes = list(widths), classes
        w = self.widths
        self.body = nn.Sequential(
            conv_bn(3, w[0], 2),                               # 24 x W/2
            conv_bn(w[0], w[1]), nn.MaxPool2d(2),              # 12 x W/4
            conv_bn(w[1], w[2]), conv_bn(w[2], w[2]), nn.MaxPool2d((2, 1)),  # 6
            conv_bn(w[2], w[3]), conv_bn(w[3], w[3]), nn.MaxPool2d((2, 1)),  # 3
            conv_bn(w[3], w[4], kernel=(3, 3), pad=(0, 1)),    # 1
        )
        self.seq = nn.Sequential(
            nn.Conv1d(w[4], w[4], 5, padding=2, bias=False), nn.BatchNorm1d(w[4]), nn.ReLU(inplace=True),
            nn.Conv1d(w[4], w[4], 5, padding=4, dilation=2, bias=False), nn.BatchNorm1d(w[4]), nn.ReLU(inplace=True),
        )
        self.out = nn.Conv1d(w[4], classes, 1)

    def forward(self, x):
        y = self.body(x).squeeze(2)        # [N, C, T]
        y = y + self.seq(y)
        return self.out(y).transpose(1, 2)  # [N, T, K] logits


def det_config(net):
    return {"widths": net.widths}


def rec_config(net):
    return {"widths": net.widths, "classes": net.classes}
