"""The training loss's weight on a braced pair's lower half: the pitch and
rhythm losses are means over the tokens in which each lower-half token counts
W times, and a staff with no lower half is scored as without the weight.
Then the mix of two checkpoints' weights."""
import math
import unittest

import torch

import average
import train
import vocab


class FixedReader(torch.nn.Module):
    """Gives every head's target class the probability `sure[t]` at step t and
    spreads the rest evenly over the other classes."""

    def __init__(self, target, sure):
        super().__init__()
        self.target, self.sure = target, sure

    def forward(self, images, prev, keep):
        logits = {}
        for f, size in vocab.sizes().items():
            b, n = self.target[f].shape
            lg = torch.zeros(b, n, size)
            for t in range(n):
                c = int(self.target[f][0, t])
                if c < 0:
                    continue
                p = self.sure[t]
                lg[0, t, :] = math.log((1 - p) / (size - 1))
                lg[0, t, c] = math.log(p)
            logits[f] = lg
        return logits, torch.zeros(1, 4, len(vocab.load()["rhythm"]))


def target_rows(positions):
    idx = vocab.index()
    n = len(positions) + 1
    target = {f: torch.full((1, n), -100, dtype=torch.long) for f in vocab.FIELDS}
    for t, pos in enumerate(positions):
        target["rhythm"][0, t] = idx["rhythm"]["note_4"]
        target["pitch"][0, t] = idx["pitch"]["C4"]
        target["position"][0, t] = idx["position"][pos]
    target["rhythm"][0, len(positions)] = vocab.EOS
    return target


def pitch_loss(positions, sure, weight):
    target = target_rows(positions)
    net = FixedReader(target, sure)
    train.LOWER_WEIGHT = weight
    try:
        _, parts = train.losses(net, torch.zeros(1, 1, 8, 8), None, target, torch.tensor([1]), torch.tensor([1]))
    finally:
        train.LOWER_WEIGHT = 1.0
    return parts["pitch"]


class LowerWeight(unittest.TestCase):
    def test_lower_half_tokens_weigh_more(self):
        # an upper token read at probability 0.8 and a lower one at 0.2
        up, low = -math.log(0.8), -math.log(0.2)
        cases = [(1.0, (up + low) / 2), (3.0, (up + 3 * low) / 4)]
        for weight, want in cases:
            with self.subTest(weight=weight):
                got = pitch_loss(["upper", "lower"], [0.8, 0.2, 0.5], weight)
                self.assertAlmostEqual(got, want, places=5)

    def test_staff_without_lower_half_is_unchanged(self):
        got = pitch_loss(["upper", "upper"], [0.8, 0.2, 0.5], 3.0)
        self.assertAlmostEqual(got, (-math.log(0.8) - math.log(0.2)) / 2, places=5)


class Average(unittest.TestCase):
    def test_share_of_the_second_checkpoint(self):
        a = {"w": torch.tensor([1.0, 2.0], dtype=torch.float16), "n": torch.tensor(3)}
        b = {"w": torch.tensor([3.0, 6.0], dtype=torch.float16), "n": torch.tensor(9)}
        out = average.mix(a, b, 0.75)
        self.assertEqual(out["w"].dtype, torch.float16)
        self.assertEqual(out["w"].tolist(), [2.5, 5.0])
        self.assertEqual(int(out["n"]), 9)

    def test_different_weights_refused(self):
        with self.assertRaises(SystemExit):
            average.mix({"w": torch.zeros(2)}, {"v": torch.zeros(2)}, 0.5)
        with self.assertRaises(SystemExit):
            average.mix({"w": torch.zeros(2)}, {"w": torch.zeros(3)}, 0.5)


if __name__ == "__main__":
    unittest.main()
