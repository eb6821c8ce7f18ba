#!/usr/bin/env python3
"""Writes a tiny language model in GGUF form, for tests and benchmarks of the real local model server.

The model has the llama architecture with one 64-wide layer, four attention heads and a SentencePiece-style
vocabulary: three special tokens, the 256 byte tokens and a few word pieces. Its weights are a fixed
pseudo-random pattern in f32, so it loads in a blink and writes garbage text quickly, which is all a test of
the real path needs. With no chat template of its own the server applies its default one.

The server refuses an answer that is not valid UTF-8, so the model must never write a lone byte of a
multi-byte character. Every token's embedding carries a large constant in its first component, which no layer
changes (the rows of the attention's and the feed-forward's outputs for it are zero), so after the last norm
that component is always strongly positive; the output rows of the tokens it must not write weigh it
strongly negative: the byte tokens other than the printable ASCII ones and the line feed, "<unk>" and "<s>".

Usage: make_llama_model.py OUT
"""

import random
import struct
import sys

GGUF_MAGIC = b"GGUF"
GGUF_VERSION = 3
ALIGNMENT = 32

# Metadata value types.
UINT32 = 4
INT32 = 5
FLOAT32 = 6
BOOL = 7
STRING = 8
ARRAY = 9

# Tensor types.
TENSOR_F32 = 0

# Token types.
NORMAL = 1
UNKNOWN = 2
CONTROL = 3
BYTE = 6

N_EMBD = 64
N_HEAD = 4
N_FF = 128
N_LAYER = 1
N_CTX_TRAIN = 4096
WORDS = ["the", "a", "and", "of", "to", "in", "is", "notes", "meeting", "we", "it", "that", "on", "for",
         "with", "was", "plan", "team", "next", "week", "done", "todo", "agreed", "review"]


def text(value):
    data = value.encode("utf-8")
    return struct.pack("<Q", len(data)) + data


def typed(kind, value):
    if kind == UINT32:
        return struct.pack("<I", value)
    if kind == INT32:
        return struct.pack("<i", value)
    if kind == FLOAT32:
        return struct.pack("<f", value)
    if kind == BOOL:
        return struct.pack("<?", value)
    if kind == STRING:
        return text(value)
    raise ValueError(kind)


def entry(key, kind, value):
    return text(key) + struct.pack("<I", kind) + typed(kind, value)


def array_entry(key, kind, values):
    body = b"".join(typed(kind, value) for value in values)
    return text(key) + struct.pack("<IIQ", ARRAY, kind, len(values)) + body


def vocabulary():
    tokens = [("<unk>", 0.0, UNKNOWN), ("<s>", 0.0, CONTROL), ("</s>", 0.0, CONTROL)]
    tokens += [("<0x%02X>" % byte, 0.0, BYTE) for byte in range(256)]
    tokens += [("\u2581" + word, -float(index), NORMAL) for index, word in enumerate(WORDS)]
    return tokens


def tensors(n_vocab):
    shapes = [("token_embd.weight", [N_EMBD, n_vocab]), ("output_norm.weight", [N_EMBD]),
              ("output.weight", [N_EMBD, n_vocab])]
    for layer in range(N_LAYER):
        block = "blk.%d." % layer
        shapes += [(block + "attn_norm.weight", [N_EMBD]), (block + "attn_q.weight", [N_EMBD, N_EMBD]),
                   (block + "attn_k.weight", [N_EMBD, N_EMBD]), (block + "attn_v.weight", [N_EMBD, N_EMBD]),
                   (block + "attn_output.weight", [N_EMBD, N_EMBD]), (block + "ffn_norm.weight", [N_EMBD]),
                   (block + "ffn_gate.weight", [N_EMBD, N_FF]), (block + "ffn_up.weight", [N_EMBD, N_FF]),
                   (block + "ffn_down.weight", [N_FF, N_EMBD])]
    return shapes


CARRIER = 10.0  # the first component of every embedding
SUPPRESSION = -50.0  # its weight in the output rows of tokens never written


def never_written(token, kind):
    if kind == BYTE:
        byte = int(token[3:5], 16)
        return not (byte == 0x0A or 0x20 <= byte <= 0x7E)
    return token in ("<unk>", "<s>")


def weights(name, shape, vocab, generator):
    """The tensor's values; rows run along the last dimension, each `shape[0]` values long."""
    width = shape[0]
    rows = 1
    for extent in shape[1:]:
        rows *= extent
    if name.endswith("norm.weight"):
        return [1.0] * width
    values = [generator.uniform(-0.5, 0.5) for _ in range(width * rows)]
    if name == "token_embd.weight":
        for row in range(rows):
            values[row * width] = CARRIER
    elif name.endswith("attn_output.weight") or name.endswith("ffn_down.weight"):
        values[0:width] = [0.0] * width  # the output row of the first component
    elif name == "output.weight":
        for row, (token, _, kind) in enumerate(vocab):
            values[row * width] = SUPPRESSION if never_written(token, kind) else 0.0
    return values


def padding(length):
    return b"\0" * ((ALIGNMENT - length % ALIGNMENT) % ALIGNMENT)


def model():
    vocab = vocabulary()
    metadata = [
        entry("general.architecture", STRING, "llama"),
        entry("general.name", STRING, "tiny test model"),
        entry("general.alignment", UINT32, ALIGNMENT),
        entry("llama.context_length", UINT32, N_CTX_TRAIN),
        entry("llama.embedding_length", UINT32, N_EMBD),
        entry("llama.block_count", UINT32, N_LAYER),
        entry("llama.feed_forward_length", UINT32, N_FF),
        entry("llama.attention.head_count", UINT32, N_HEAD),
        entry("llama.attention.head_count_kv", UINT32, N_HEAD),
        entry("llama.rope.dimension_count", UINT32, N_EMBD // N_HEAD),
        entry("llama.attention.layer_norm_rms_epsilon", FLOAT32, 1e-5),
        entry("tokenizer.ggml.model", STRING, "llama"),
        array_entry("tokenizer.ggml.tokens", STRING, [token for token, _, _ in vocab]),
        array_entry("tokenizer.ggml.scores", FLOAT32, [score for _, score, _ in vocab]),
        array_entry("tokenizer.ggml.token_type", INT32, [kind for _, _, kind in vocab]),
        entry("tokenizer.ggml.unknown_token_id", UINT32, 0),
        entry("tokenizer.ggml.bos_token_id", UINT32, 1),
        entry("tokenizer.ggml.eos_token_id", UINT32, 2),
        entry("tokenizer.ggml.add_bos_token", BOOL, True),
    ]
    generator = random.Random(42)
    infos = []
    data = b""
    for name, shape in tensors(len(vocab)):
        count = 1
        for extent in shape:
            count *= extent
        data += padding(len(data))
        infos.append(text(name) + struct.pack("<I", len(shape)) + struct.pack("<%dQ" % len(shape), *shape) +
                     struct.pack("<IQ", TENSOR_F32, len(data)))
        values = weights(name, shape, vocab, generator)
        data += struct.pack("<%df" % count, *values)
    head = GGUF_MAGIC + struct.pack("<IQQ", GGUF_VERSION, len(infos), len(metadata))
    head += b"".join(metadata) + b"".join(infos)
    return head + padding(len(head)) + data


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(sys.argv[1], "wb") as out:
        out.write(model())
    return 0


if __name__ == "__main__":
    sys.exit(main())
