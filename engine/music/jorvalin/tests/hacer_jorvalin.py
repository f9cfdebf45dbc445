"""Writes a tiny multilingual MiniLM folder (config.json, pytorch_model.bin with random weights under
the published names, sentencepiece.bpe.model trained by spm_train) and the reference of a plain
torch rendering of the encoder with masked mean pooling (referencia.json: the ids, by spm_encode,
and the normalised rows of the texts as one padded batch). Beside it: sin_tensor.bin (one weight
left out) and bpe.model (a sentence-piece model of another kind). With --completo the encoder has
the published sizes (the vocabulary padded to the published rows) and the reference records the
seconds its rendering of the batch took (the best of three)."""
import argparse
import json
import math
import os
import subprocess
import time

import torch

H, HEADS, CAPAS, INTER, POS, PIEZAS, MAX = 32, 4, 2, 64, 512, 160, 128


def spm(carpeta, corpus, prefijo, tipo):
    """Trains a model of at most PIEZAS pieces; returns how many it has."""
    subprocess.run(["spm_train", "--input=" + corpus, "--model_prefix=" + os.path.join(carpeta, prefijo),
                    "--vocab_size=%d" % PIEZAS, "--hard_vocab_limit=false", "--model_type=" + tipo,
                    "--minloglevel=2"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(carpeta, prefijo + ".vocab")) as f:
        n = sum(1 for _ in f)
    os.remove(os.path.join(carpeta, prefijo + ".vocab"))
    return n


def ids_publicados(modelo, textos):
    r = subprocess.run(["spm_encode", "--model=" + modelo, "--output_format=id"], input="\n".join(textos) + "\n",
                       capture_output=True, text=True, check=True)
    filas = []
    for linea in r.stdout.split("\n")[:len(textos)]:
        piezas = [int(x) for x in linea.split()]
        piezas = [3 if p == 0 else p + 1 for p in piezas][:MAX - 2]
        filas.append([0] + piezas + [2])
    return filas


def pesos(vocab):
    w = {}

    def lin(n, o, i):
        w[n + ".weight"] = torch.randn(o, i) / math.sqrt(i)
        w[n + ".bias"] = torch.randn(o) * 0.1

    def ln(n):
        w[n + ".weight"] = 1 + 0.1 * torch.randn(H)
        w[n + ".bias"] = 0.1 * torch.randn(H)

    w["embeddings.word_embeddings.weight"] = torch.randn(vocab, H)
    w["embeddings.position_embeddings.weight"] = torch.randn(POS, H) * 0.1
    w["embeddings.token_type_embeddings.weight"] = torch.randn(2, H) * 0.1
    ln("embeddings.LayerNorm")
    for i in range(CAPAS):
        p = "encoder.layer.%d." % i
        for q in ("attention.self.query", "attention.self.key", "attention.self.value", "attention.output.dense"):
            lin(p + q, H, H)
        ln(p + "attention.output.LayerNorm")
        lin(p + "intermediate.dense", INTER, H)
        lin(p + "output.dense", H, INTER)
        ln(p + "output.LayerNorm")
    lin("pooler.dense", H, H)
    return w


def filas(w, ids):
    F = torch.nn.functional
    n, l = len(ids), max(len(s) for s in ids)
    x_ids = torch.full((n, l), 1, dtype=torch.long)
    mask = torch.zeros(n, l)
    for i, s in enumerate(ids):
        x_ids[i, :len(s)] = torch.tensor(s)
        mask[i, :len(s)] = 1
    with torch.no_grad():
        x = w["embeddings.word_embeddings.weight"][x_ids] + w["embeddings.position_embeddings.weight"][:l] + \
            w["embeddings.token_type_embeddings.weight"][0]
        x = F.layer_norm(x, (H,), w["embeddings.LayerNorm.weight"], w["embeddings.LayerNorm.bias"], 1e-12)
        ext = (1.0 - mask)[:, None, None, :] * torch.finfo(torch.float32).min
        d = H // HEADS
        for i in range(CAPAS):
            p = "encoder.layer.%d." % i
            lin = lambda t, k: F.linear(t, w[p + k + ".weight"], w[p + k + ".bias"])
            parte = lambda t: t.view(n, l, HEADS, d).transpose(1, 2)
            q, k, v = (parte(lin(x, "attention.self." + c)) for c in ("query", "key", "value"))
            a = torch.softmax(q @ k.transpose(-1, -2) / math.sqrt(d) + ext, -1)
            ctx = (a @ v).transpose(1, 2).reshape(n, l, H)
            x = F.layer_norm(lin(ctx, "attention.output.dense") + x, (H,), w[p + "attention.output.LayerNorm.weight"],
                             w[p + "attention.output.LayerNorm.bias"], 1e-12)
            y = lin(F.gelu(lin(x, "intermediate.dense")), "output.dense")
            x = F.layer_norm(y + x, (H,), w[p + "output.LayerNorm.weight"], w[p + "output.LayerNorm.bias"], 1e-12)
        m = mask.unsqueeze(-1)
        v = ((x * m).sum(1) / torch.clamp(m.sum(1), min=1e-9)).numpy().astype("float32")
    import numpy as np
    return (v / (np.linalg.norm(v, axis=1, keepdims=True) + 1e-9)).tolist()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("carpeta")
    p.add_argument("--textos", required=True)  # JSON list
    p.add_argument("--completo", action="store_true")
    a = p.parse_args()
    textos = json.loads(a.textos)
    global H, HEADS, CAPAS, INTER
    if a.completo:
        H, HEADS, CAPAS, INTER = 384, 12, 12, 1536
    os.makedirs(a.carpeta, exist_ok=True)
    torch.manual_seed(11)
    corpus = os.path.join(a.carpeta, "corpus.txt")
    with open(corpus, "w") as f:
        for _ in range(10):
            for t in textos:
                f.write(t + "\n")
    piezas = spm(a.carpeta, corpus, "sentencepiece.bpe", "unigram")
    spm(os.path.dirname(a.carpeta), corpus, "bpe", "bpe")
    os.remove(corpus)

    vocab = 250002 if a.completo else piezas + 2  # the pieces moved up by one, and the mask token
    w = pesos(vocab)
    with open(os.path.join(a.carpeta, "config.json"), "w") as f:
        json.dump({"architectures": ["BertModel"], "model_type": "bert", "hidden_size": H, "num_attention_heads": HEADS,
                   "num_hidden_layers": CAPAS, "intermediate_size": INTER, "vocab_size": vocab,
                   "max_position_embeddings": POS, "type_vocab_size": 2, "hidden_act": "gelu",
                   "layer_norm_eps": 1e-12, "pad_token_id": 1}, f)
    torch.save(w, os.path.join(a.carpeta, "pytorch_model.bin"))
    if not a.completo:
        incompleto = dict(w)
        del incompleto["encoder.layer.1.output.dense.weight"]
        torch.save(incompleto, os.path.join(os.path.dirname(a.carpeta), "sin_tensor.bin"))

    ids = ids_publicados(os.path.join(a.carpeta, "sentencepiece.bpe.model"), textos)
    ref = {"ids": ids, "filas": filas(w, ids)}
    if a.completo:
        veces = []
        for _ in range(3):
            t0 = time.perf_counter()
            filas(w, ids)
            veces.append(time.perf_counter() - t0)
        ref["segundos_torch"] = min(veces)
    with open(os.path.join(os.path.dirname(a.carpeta), "referencia.json"), "w") as f:
        json.dump(ref, f)


if __name__ == "__main__":
    main()
