#!/usr/bin/env python3
"""Writes tiny speech and voice-activity models in whisper.cpp's ggml layout, for tests of the real engine.

The speech model has the shape of a multilingual whisper model with 64-wide layers, one encoder and exactly
one decoder layer (two would take whisper.cpp's distilled-model path), 2-D weights, the token embedding and
the convolution kernels in f16 (an all-f32 model aborts in inference) and a vocabulary that holds a " "
token. Its weights are a fixed pseudo-random pattern, except that the decoder's last layer norm leans on
its bias so strongly that every step says nearly the same: first one word (the end of text is not allowed
first), then the end of text. So each 30 s window costs two decoding steps and gives the text "w905",
which is all a test of the real path needs.

The voice-activity model has the Silero shape whisper.cpp reads. Its weights are zero, so its output is the
logistic of its final bias everywhere: --speech finds speech in every window, --silence in none.

Usage: make_whisper_models.py speech OUT
       make_whisper_models.py vad OUT (--speech | --silence)
"""

import argparse
import random
import struct
import sys

GGML_MAGIC = 0x67676D6C
F32 = 0
F16 = 1

# Speech model shape.
N_VOCAB = 51866  # multilingual with 100 languages
N_AUDIO_CTX = 1500
N_TEXT_CTX = 448
N_STATE = 64
N_HEAD = 4
N_MELS = 80
N_FFT = 201
N_TEXT_TOKENS = 50257  # the text tokens; whisper.cpp adds the special ones itself
END_OF_TEXT = 50257  # in a multilingual vocabulary
SPOKEN_WORD = 1000  # " w905"


def i32(*values):
    return struct.pack("<%di" % len(values), *values)


class PatternSource:
    """Deterministic weights: one pseudo-random block, read from a different place for each tensor."""

    def __init__(self, scale):
        generator = random.Random(16)
        self.count = 4093
        values = [generator.uniform(-scale, scale) for _ in range(self.count)]
        self.f16 = struct.pack("<%de" % self.count, *values) * 2
        self.f32 = struct.pack("<%df" % self.count, *values) * 2
        self.offset = 0

    def take(self, kind, elements):
        block = self.f16 if kind == F16 else self.f32
        width = 2 if kind == F16 else 4
        start = self.offset % self.count
        self.offset += 977
        whole, rest = divmod(elements, self.count)
        rotated = block[start * width:(start + self.count) * width]
        return rotated * whole + rotated[:rest * width]


def constant(kind, elements, value):
    return struct.pack("<e" if kind == F16 else "<f", value) * elements


def tensor(name, kind, shape, data):
    encoded = name.encode("utf-8")
    return i32(len(shape), len(encoded), kind) + i32(*shape) + encoded + data


def elements_of(shape):
    count = 1
    for size in shape:
        count *= size
    return count


def block_tensors(prefix, source, cross):
    """The weights of one transformer block: layer norms at 1 and 0, the rest from the pattern."""
    records = []

    def norm(name):
        records.append(tensor(prefix + name + ".weight", F32, [N_STATE], constant(F32, N_STATE, 1.0)))
        records.append(tensor(prefix + name + ".bias", F32, [N_STATE], constant(F32, N_STATE, 0.0)))

    def linear(name, rows, columns, bias=True):
        shape = [rows, columns]
        records.append(tensor(prefix + name + ".weight", F16, shape, source.take(F16, elements_of(shape))))
        if bias:
            records.append(tensor(prefix + name + ".bias", F32, [columns], source.take(F32, columns)))

    def attention(name):
        linear(name + ".query", N_STATE, N_STATE)
        linear(name + ".key", N_STATE, N_STATE, bias=False)
        linear(name + ".value", N_STATE, N_STATE)
        linear(name + ".out", N_STATE, N_STATE)

    norm("mlp_ln")
    linear("mlp.0", N_STATE, 4 * N_STATE)
    linear("mlp.2", 4 * N_STATE, N_STATE)
    norm("attn_ln")
    attention("attn")
    if cross:
        norm("cross_attn_ln")
        attention("cross_attn")
    return records


def speech_model():
    source = PatternSource(0.05)
    header = i32(GGML_MAGIC, N_VOCAB, N_AUDIO_CTX, N_STATE, N_HEAD, 1, N_TEXT_CTX, N_STATE, N_HEAD, 1, N_MELS, F16)
    filters = i32(N_MELS, N_FFT) + constant(F32, N_MELS * N_FFT, 0.01)

    words = [chr(code) for code in range(33, 127)] + [" "]
    words += [" w%d" % index for index in range(N_TEXT_TOKENS - len(words))]
    vocabulary = [i32(N_TEXT_TOKENS)]
    for word in words:
        encoded = word.encode("utf-8")
        vocabulary.append(struct.pack("<I", len(encoded)) + encoded)

    def weights(name, kind, shape):
        return tensor(name, kind, shape, source.take(kind, elements_of(shape)))

    records = [
        weights("encoder.positional_embedding", F32, [N_STATE, N_AUDIO_CTX]),
        weights("encoder.conv1.weight", F16, [3, N_MELS, N_STATE]),
        weights("encoder.conv1.bias", F32, [1, N_STATE]),
        weights("encoder.conv2.weight", F16, [3, N_STATE, N_STATE]),
        weights("encoder.conv2.bias", F32, [1, N_STATE]),
        tensor("encoder.ln_post.weight", F32, [N_STATE], constant(F32, N_STATE, 1.0)),
        tensor("encoder.ln_post.bias", F32, [N_STATE], constant(F32, N_STATE, 0.0)),
    ]
    records += block_tensors("encoder.blocks.0.", source, cross=False)
    # The decoder's output is close to `lean` whatever it heard; the token embedding makes the end of text
    # the likeliest token after it and the spoken word the next likeliest.
    lean = [1.0 if index % 2 == 0 else -1.0 for index in range(N_STATE)]
    embedding = bytearray(source.take(F16, N_STATE * N_VOCAB))
    for token, weight in ((END_OF_TEXT, 0.5), (SPOKEN_WORD, 0.4)):
        row = struct.pack("<%de" % N_STATE, *[weight * value for value in lean])
        embedding[token * N_STATE * 2:(token + 1) * N_STATE * 2] = row
    records += [
        weights("decoder.positional_embedding", F32, [N_STATE, N_TEXT_CTX]),
        tensor("decoder.token_embedding.weight", F16, [N_STATE, N_VOCAB], bytes(embedding)),
        tensor("decoder.ln.weight", F32, [N_STATE], constant(F32, N_STATE, 0.05)),
        tensor("decoder.ln.bias", F32, [N_STATE], struct.pack("<%df" % N_STATE, *lean)),
    ]
    records += block_tensors("decoder.blocks.0.", source, cross=True)
    return header + filters + b"".join(vocabulary) + b"".join(records)


def vad_model(speech):
    kind = b"silero-16k"
    header = i32(GGML_MAGIC, len(kind)) + kind + i32(5, 1, 2) + i32(512, 64)
    channels = [(129, 128), (128, 64), (64, 64), (64, 128)]
    header += i32(len(channels))
    for inputs, outputs in channels:
        header += i32(inputs, outputs, 3)
    hidden = 128
    header += i32(hidden, hidden, hidden, 1)

    def zeros(name, kind, shape):
        return tensor(name, kind, shape, constant(kind, elements_of(shape), 0.0))

    records = []
    for index, (inputs, outputs) in enumerate(channels):
        records.append(zeros("_model.encoder.%d.reparam_conv.weight" % index, F16, [3, inputs, outputs]))
        records.append(zeros("_model.encoder.%d.reparam_conv.bias" % index, F32, [outputs]))
    records += [
        zeros("_model.decoder.rnn.weight_ih", F32, [hidden, 4 * hidden]),
        zeros("_model.decoder.rnn.weight_hh", F32, [hidden, 4 * hidden]),
        zeros("_model.decoder.rnn.bias_ih", F32, [4 * hidden]),
        zeros("_model.decoder.rnn.bias_hh", F32, [4 * hidden]),
        zeros("_model.decoder.decoder.2.weight", F16, [hidden, 1]),
        tensor("_model.decoder.decoder.2.bias", F32, [1], constant(F32, 1, 10.0 if speech else -10.0)),
        zeros("_model.stft.forward_basis_buffer", F16, [256, 1, 258]),
    ]
    return header + b"".join(records)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kind", choices=["speech", "vad"])
    parser.add_argument("out")
    found = parser.add_mutually_exclusive_group()
    found.add_argument("--speech", action="store_true", help="the voice-activity model finds speech everywhere")
    found.add_argument("--silence", action="store_true", help="the voice-activity model finds no speech")
    arguments = parser.parse_args()
    if arguments.kind == "vad" and not (arguments.speech or arguments.silence):
        parser.error("a voice-activity model needs --speech or --silence")
    data = speech_model() if arguments.kind == "speech" else vad_model(arguments.speech)
    with open(arguments.out, "wb") as out:
        out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
