"""Writes a tiny CLAP folder (config.json, preprocessor_config.json, vocab.json + merges.txt of a
byte-level BPE trained here, pytorch_model.bin with random weights under the
published names) and the reference of a plain torch rendering: referencia.json holds the ids of
each label (our own GPT-2 BPE), the log-mel features of each window (an explicit DFT in float64),
the unit audio embeddings and the zero-shot scores; ventanas.f32 holds the windows' samples,
pesos.safetensors the same weights in that format and sin_tensor.bin the weights less one.
With --completo both encoders have the published sizes and the reference records the seconds its
rendering took (the best of three) for one 10 s window's embedding and for the scores of five
windows over the labels."""
import argparse
import json
import math
import os
import struct
import time

import unicodedata

import torch

PLANTILLA = "This is a sound of {}."
ESPECIALES = ["<s>", "<pad>", "</s>", "<unk>"]
SR = 48000


def bytes_a_unicode():
    bs = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAC + 1)) + list(range(0xAE, 0xFF + 1))
    cs = bs[:]
    n = 0
    for b in range(256):
        if b not in bs:
            bs.append(b)
            cs.append(256 + n)
            n += 1
    return dict(zip(bs, [chr(c) for c in cs]))


def trocear(s):
    """GPT-2's pre-tokenizer: 's|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+"""
    def clase(ch):
        k = unicodedata.category(ch)[0]
        return 0 if k == "L" else 1 if k == "N" else 2
    out, i, n = [], 0, len(s)
    while i < n:
        if s[i] == "'":
            for suf in ("s", "t", "re", "ve", "m", "ll", "d"):
                if s.startswith(suf, i + 1):
                    out.append(s[i:i + 1 + len(suf)])
                    i += 1 + len(suf)
                    break
            else:
                suf = None
            if suf:
                continue
        j = i + 1 if s[i] == " " and i + 1 < n else i
        if not s[j].isspace():
            k, z = clase(s[j]), j
            while z < n and not s[z].isspace() and clase(s[z]) == k:
                z += 1
            out.append(s[i:z])
            i = z
            continue
        z = i
        while z < n and s[z].isspace():
            z += 1
        if z < n and z - i > 1:
            z -= 1
        out.append(s[i:z])
        i = z
    return out


def palabras(texto):
    b2u = bytes_a_unicode()
    return ["".join(b2u[b] for b in p.encode("utf-8")) for p in trocear(texto)]


def entrenar(corpus, fusiones):
    """Byte-level BPE: the most frequent adjacent pair merged, `fusiones` times."""
    partes = [list(w) for t in corpus for w in palabras(t)]
    reglas = []
    for _ in range(fusiones):
        cuenta = {}
        for p in partes:
            for a, b in zip(p, p[1:]):
                cuenta[(a, b)] = cuenta.get((a, b), 0) + 1
        if not cuenta:
            break
        par = max(sorted(cuenta), key=lambda k: cuenta[k])
        reglas.append(par)
        nuevas = []
        for p in partes:
            q, i = [], 0
            while i < len(p):
                if i + 1 < len(p) and (p[i], p[i + 1]) == par:
                    q.append(p[i] + p[i + 1])
                    i += 2
                else:
                    q.append(p[i])
                    i += 1
            nuevas.append(q)
        partes = nuevas
    return reglas


def codificar(texto, vocab, reglas):
    rango = {r: i for i, r in enumerate(reglas)}
    ids = []
    for w in palabras(texto):
        p = list(w)
        while len(p) > 1:
            pares = [(rango.get((a, b), 1 << 30), i) for i, (a, b) in enumerate(zip(p, p[1:]))]
            r, _ = min(pares)
            if r == 1 << 30:
                break
            a, b = reglas[r]
            q, i = [], 0
            while i < len(p):
                if i + 1 < len(p) and p[i] == a and p[i + 1] == b:
                    q.append(a + b)
                    i += 2
                else:
                    q.append(p[i])
                    i += 1
            p = q
        ids += [vocab[x] for x in p]
    return [vocab["<s>"]] + ids + [vocab["</s>"]]


# ---- features: the clip repeated then padded to 10 s, a centred STFT by an explicit DFT ----

def hz_mel(f):
    return 3.0 * f / 200.0 if f < 1000 else 15.0 + math.log(f / 1000.0) / (math.log(6.4) / 27.0)


def mel_hz(m):
    return 200.0 * m / 3.0 if m < 15.0 else 1000.0 * math.exp((math.log(6.4) / 27.0) * (m - 15.0))


def banco(n_fft, mels, fmin, fmax):
    nb = n_fft // 2 + 1
    fft = [k * SR / n_fft for k in range(nb)]
    lo, hi = hz_mel(fmin), hz_mel(fmax)
    pts = [mel_hz(lo + (hi - lo) * i / (mels + 1)) for i in range(mels + 2)]
    w = torch.zeros(mels, nb, dtype=torch.float64)
    for i in range(mels):
        for k in range(nb):
            sube = (fft[k] - pts[i]) / (pts[i + 1] - pts[i])
            baja = (pts[i + 2] - fft[k]) / (pts[i + 2] - pts[i + 1])
            w[i, k] = max(0.0, min(sube, baja)) * 2.0 / (pts[i + 2] - pts[i])
    return w.float().double()  # the bank as the engine keeps it, in float32


def rasgos(x, pre):
    n_fft, hop, largo = pre["fft_window_size"], pre["hop_length"], int(pre["max_length_s"] * SR)
    x = x.double()
    if len(x) >= largo:
        x = x[:largo]
    else:
        x = x.repeat(largo // len(x))
        x = torch.cat([x, torch.zeros(largo - len(x), dtype=torch.float64)])
    m = n_fft // 2
    izq = x[1:m + 1].flip(0)
    der = x[-m - 1:-1].flip(0)
    xp = torch.cat([izq, x, der])
    nf = 1 + largo // hop
    idx = torch.arange(nf)[:, None] * hop + torch.arange(n_fft)[None, :]
    hann = 0.5 - 0.5 * torch.cos(2 * math.pi * torch.arange(n_fft, dtype=torch.float64) / n_fft)
    cuadros = xp[idx] * hann
    k = torch.arange(n_fft // 2 + 1, dtype=torch.float64)[:, None]
    t = torch.arange(n_fft, dtype=torch.float64)[None, :]
    ang = 2 * math.pi * k * t / n_fft
    re = cuadros @ torch.cos(ang).T
    im = cuadros @ torch.sin(ang).T
    pot = re * re + im * im
    w = banco(n_fft, pre["feature_size"], pre["frequency_min"], pre["frequency_max"])
    return (10.0 * torch.log10(torch.clamp(pot @ w.T, min=1e-10))).float()


# ---- the network ----

def ln(x, w, p, eps):
    return torch.nn.functional.layer_norm(x, (x.shape[-1],), w[p + ".weight"], w[p + ".bias"], eps)


def lin(x, w, p, sesgo=True):
    return torch.nn.functional.linear(x, w[p + ".weight"], w[p + ".bias"] if sesgo else None)


def ventanas_de(x, v):
    b, h, ww, c = x.shape
    return x.view(b, h // v, v, ww // v, v, c).permute(0, 1, 3, 2, 4, 5).reshape(-1, v * v, c)


def bloque(x, w, p, h, ww, heads, v, s):
    b, _, c = x.shape
    if min(h, ww) <= v:
        s, v = 0, min(h, ww)
    y = ln(x, w, p + "layernorm_before", 1e-5).view(b, h, ww, c)
    pr, pb = (v - ww % v) % v, (v - h % v) % v
    y = torch.nn.functional.pad(y, (0, 0, 0, pr, 0, pb))
    hp, wp = h + pb, ww + pr
    if s:
        y = torch.roll(y, (-s, -s), (1, 2))
    win = ventanas_de(y, v)
    n, d = v * v, c // heads
    q, k, vv = [lin(win, w, p + "attention.self." + z).view(-1, n, heads, d).permute(0, 2, 1, 3)
                for z in ("query", "key", "value")]
    sc = q @ k.transpose(-1, -2) / math.sqrt(d)
    co = torch.stack(torch.meshgrid(torch.arange(v), torch.arange(v), indexing="ij")).flatten(1)
    rel = (co[:, :, None] - co[:, None, :]).permute(1, 2, 0)
    indice = (rel[..., 0] + v - 1) * (2 * v - 1) + rel[..., 1] + v - 1
    tabla = w[p + "attention.self.relative_position_bias_table"]
    sc = sc + tabla[indice.reshape(-1)].view(n, n, -1).permute(2, 0, 1)[None]
    if s:
        m = torch.zeros(1, hp, wp, 1)
        cnt = 0
        for hs in (slice(0, -v), slice(-v, -s), slice(-s, None)):
            for ws in (slice(0, -v), slice(-v, -s), slice(-s, None)):
                m[:, hs, ws, :] = cnt
                cnt += 1
        mw = ventanas_de(m, v).squeeze(-1)
        am = mw[:, None, :] - mw[:, :, None]
        am = am.masked_fill(am != 0, -100.0).masked_fill(am == 0, 0.0)
        nw = am.shape[0]
        sc = (sc.view(-1, nw, heads, n, n) + am[None, :, None]).view(-1, heads, n, n)
    ctx = (sc.softmax(-1) @ vv).permute(0, 2, 1, 3).reshape(-1, n, c)
    z = lin(ctx, w, p + "attention.output.dense").view(b, hp // v, wp // v, v, v, c)
    z = z.permute(0, 1, 3, 2, 4, 5).reshape(b, hp, wp, c)
    if s:
        z = torch.roll(z, (s, s), (1, 2))
    z = z[:, :h, :ww, :].reshape(b, h * ww, c)
    x = x + z
    return x + lin(torch.nn.functional.gelu(lin(ln(x, w, p + "layernorm_after", 1e-5), w, p + "intermediate.dense")),
                   w, p + "output.dense")


def audio(feats, w, a):
    e = "audio_model.audio_encoder."
    x = (feats - w[e + "batch_norm.running_mean"]) / torch.sqrt(w[e + "batch_norm.running_var"] + 1e-5)
    x = (x * w[e + "batch_norm.weight"] + w[e + "batch_norm.bias"])[:, None]
    r = a["spec_size"] // a["num_mel_bins"]
    if x.shape[2] < a["spec_size"] * r:
        x = torch.nn.functional.interpolate(x, (a["spec_size"] * r, x.shape[3]), mode="bicubic", align_corners=True)
    b, c, t, f = x.shape
    x = x.reshape(b, c * r, t // r, f).permute(0, 1, 3, 2).reshape(b, c, f * r, t // r)
    ps, st = a["patch_size"], a["patch_stride"][0]
    x = torch.nn.functional.conv2d(x, w[e + "patch_embed.proj.weight"], w[e + "patch_embed.proj.bias"], stride=st,
                                   padding=(ps - st) // 2)
    h, ww = x.shape[2], x.shape[3]
    x = ln(x.flatten(2).transpose(1, 2), w, e + "patch_embed.norm", 1e-5)
    v = a["window_size"]
    for i, prof in enumerate(a["depths"]):
        for j in range(prof):
            x = bloque(x, w, e + "layers.%d.blocks.%d." % (i, j), h, ww, a["num_attention_heads"][i], v,
                       v // 2 if j % 2 else 0)
        if i + 1 < len(a["depths"]):
            p = e + "layers.%d.downsample." % i
            y = x.view(b, h, ww, -1)
            y = torch.cat([y[:, 0::2, 0::2], y[:, 1::2, 0::2], y[:, 0::2, 1::2], y[:, 1::2, 1::2]], -1)
            x = lin(ln(y.view(b, -1, y.shape[-1]), w, p + "norm", 1e-5), w, p + "reduction", False)
            h, ww = h // 2, ww // 2
    x = ln(x, w, e + "norm", 1e-5).mean(1)
    x = lin(torch.relu(lin(x, w, "audio_projection.linear1")), w, "audio_projection.linear2")
    return torch.nn.functional.normalize(x, dim=-1)


def texto(ids, w, t):
    n, largo = len(ids), max(len(s) for s in ids)
    x_ids = torch.full((n, largo), 1, dtype=torch.long)
    mask = torch.zeros(n, largo)
    for i, s in enumerate(ids):
        x_ids[i, :len(s)] = torch.tensor(s)
        mask[i, :len(s)] = 1
    pos = torch.zeros(n, largo, dtype=torch.long) + 1
    for i, s in enumerate(ids):
        pos[i, :len(s)] = torch.arange(2, len(s) + 2)
    p0 = "text_model."
    x = w[p0 + "embeddings.word_embeddings.weight"][x_ids] + w[p0 + "embeddings.position_embeddings.weight"][pos] + \
        w[p0 + "embeddings.token_type_embeddings.weight"][0]
    eps = t["layer_norm_eps"]
    x = ln(x, w, p0 + "embeddings.LayerNorm", eps)
    hd, heads = t["hidden_size"], t["num_attention_heads"]
    d = hd // heads
    sesgo = (1 - mask)[:, None, None, :] * torch.finfo(torch.float32).min
    for i in range(t["num_hidden_layers"]):
        p = p0 + "encoder.layer.%d." % i
        q, k, v = [lin(x, w, p + "attention.self." + z).view(n, largo, heads, d).transpose(1, 2)
                   for z in ("query", "key", "value")]
        a = (q @ k.transpose(-1, -2) / math.sqrt(d) + sesgo).softmax(-1)
        ctx = (a @ v).transpose(1, 2).reshape(n, largo, hd)
        x = ln(lin(ctx, w, p + "attention.output.dense") + x, w, p + "attention.output.LayerNorm", eps)
        x = ln(lin(torch.nn.functional.gelu(lin(x, w, p + "intermediate.dense")), w, p + "output.dense") + x, w,
               p + "output.LayerNorm", eps)
    pooled = torch.tanh(lin(x[:, 0], w, p0 + "pooler.dense"))
    y = lin(torch.relu(lin(pooled, w, "text_projection.linear1")), w, "text_projection.linear2")
    return torch.nn.functional.normalize(y, dim=-1)


def pesos(a, t, vocab_n, proy):
    g = torch.Generator().manual_seed(79)
    w = {}

    def r(nombre, *forma, escala=0.2):
        w[nombre] = torch.randn(*forma, generator=g) * escala

    def norma(nombre, n):
        w[nombre + ".weight"] = 1.0 + torch.randn(n, generator=g) * 0.1
        w[nombre + ".bias"] = torch.randn(n, generator=g) * 0.1

    def lineal(nombre, salida, entrada, sesgo=True):
        r(nombre + ".weight", salida, entrada, escala=1.0 / math.sqrt(entrada))
        if sesgo:
            r(nombre + ".bias", salida, escala=0.05)

    e = "audio_model.audio_encoder."
    m = a["num_mel_bins"]
    norma(e + "batch_norm", m)
    w[e + "batch_norm.running_mean"] = torch.randn(m, generator=g) * 5 - 40
    w[e + "batch_norm.running_var"] = torch.rand(m, generator=g) * 50 + 50
    w[e + "batch_norm.num_batches_tracked"] = torch.tensor(7)
    d0, ps = a["patch_embeds_hidden_size"], a["patch_size"]
    r(e + "patch_embed.proj.weight", d0, 1, ps, ps, escala=1.0 / ps)
    r(e + "patch_embed.proj.bias", d0, escala=0.05)
    norma(e + "patch_embed.norm", d0)
    v = a["window_size"]
    for i, prof in enumerate(a["depths"]):
        dim = d0 * 2 ** i
        for j in range(prof):
            p = e + "layers.%d.blocks.%d." % (i, j)
            norma(p + "layernorm_before", dim)
            norma(p + "layernorm_after", dim)
            for z in ("attention.self.query", "attention.self.key", "attention.self.value", "attention.output.dense"):
                lineal(p + z, dim, dim)
            r(p + "attention.self.relative_position_bias_table", (2 * v - 1) ** 2, a["num_attention_heads"][i])
            lineal(p + "intermediate.dense", 4 * dim, dim)
            lineal(p + "output.dense", dim, 4 * dim)
        if i + 1 < len(a["depths"]):
            p = e + "layers.%d.downsample." % i
            lineal(p + "reduction", 2 * dim, 4 * dim, sesgo=False)
            norma(p + "norm", 4 * dim)
    norma(e + "norm", a["hidden_size"])
    lineal("audio_projection.linear1", proy, a["hidden_size"])
    lineal("audio_projection.linear2", proy, proy)
    hd, it = t["hidden_size"], t["intermediate_size"]
    p0 = "text_model."
    r(p0 + "embeddings.word_embeddings.weight", t["vocab_size"], hd, escala=0.5)
    r(p0 + "embeddings.position_embeddings.weight", t["max_position_embeddings"], hd, escala=0.5)
    r(p0 + "embeddings.token_type_embeddings.weight", 1, hd, escala=0.5)
    norma(p0 + "embeddings.LayerNorm", hd)
    for i in range(t["num_hidden_layers"]):
        p = p0 + "encoder.layer.%d." % i
        for z in ("attention.self.query", "attention.self.key", "attention.self.value", "attention.output.dense"):
            lineal(p + z, hd, hd)
        lineal(p + "intermediate.dense", it, hd)
        lineal(p + "output.dense", hd, it)
        norma(p + "attention.output.LayerNorm", hd)
        norma(p + "output.LayerNorm", hd)
    lineal(p0 + "pooler.dense", hd, hd)
    lineal("text_projection.linear1", proy, hd)
    lineal("text_projection.linear2", proy, proy)
    w["logit_scale_a"] = torch.tensor(math.log(40.0))
    w["logit_scale_t"] = torch.tensor(math.log(10.0))
    return w


def guardar_safetensors(ruta, w):
    cab, datos, off = {}, bytearray(), 0
    for k in sorted(w):
        t = w[k].contiguous()
        tipo = {torch.float32: "F32", torch.int64: "I64"}[t.dtype]
        b = bytes(t.flatten().view(torch.uint8).tolist())
        cab[k] = {"dtype": tipo, "shape": list(t.shape), "data_offsets": [off, off + len(b)]}
        datos += b
        off += len(b)
    h = json.dumps(cab).encode()
    with open(ruta, "wb") as f:
        f.write(struct.pack("<Q", len(h)) + h + datos)


def ventanas_prueba():
    g = torch.Generator().manual_seed(7)
    largos = [10 * SR, 3 * SR + 1234, 10 * SR]
    out = []
    for i, n in enumerate(largos):
        t = torch.arange(n, dtype=torch.float64) / SR
        x = 0.3 * torch.sin(2 * math.pi * (220 * (i + 1)) * t) + 0.05 * torch.randn(n, generator=g, dtype=torch.float64)
        out.append(x.float())
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("carpeta")
    ap.add_argument("--completo", action="store_true")
    ap.add_argument("--etiquetas", default='["a woman singing", "a man singing", "instrumental music"]')
    args = ap.parse_args()
    os.makedirs(args.carpeta, exist_ok=True)
    etiquetas = json.loads(args.etiquetas)

    corpus = [PLANTILLA.format(e) for e in etiquetas] + ["salsa music rock pop reggaeton electronic dance"]
    reglas = entrenar(corpus, 40)
    b2u = bytes_a_unicode()
    fichas = ESPECIALES + [b2u[b] for b in range(256)]
    for a_, b_ in reglas:
        if a_ + b_ not in fichas:
            fichas.append(a_ + b_)
    vocab = {f: i for i, f in enumerate(fichas)}
    with open(os.path.join(args.carpeta, "vocab.json"), "w") as f:
        json.dump(vocab, f, ensure_ascii=False)
    with open(os.path.join(args.carpeta, "merges.txt"), "w") as f:
        f.write("#version: 0.2\n" + "".join("%s %s\n" % r for r in reglas))

    if args.completo:
        a = dict(window_size=8, num_mel_bins=64, spec_size=256, patch_size=4, patch_stride=[4, 4],
                 depths=[2, 2, 12, 2], num_attention_heads=[4, 8, 16, 32], patch_embeds_hidden_size=128,
                 hidden_size=1024, projection_dim=512, enable_fusion=False)
        t = dict(hidden_size=768, num_attention_heads=12, num_hidden_layers=12, intermediate_size=3072,
                 vocab_size=50265, max_position_embeddings=514, type_vocab_size=1, layer_norm_eps=1e-12,
                 projection_dim=512)
        pre = dict(feature_size=64, fft_window_size=1024, hop_length=480)
    else:
        a = dict(window_size=3, num_mel_bins=16, spec_size=64, patch_size=4, patch_stride=[4, 4], depths=[2, 2, 2],
                 num_attention_heads=[2, 2, 4], patch_embeds_hidden_size=8, hidden_size=32, projection_dim=24,
                 enable_fusion=False)
        t = dict(hidden_size=16, num_attention_heads=2, num_hidden_layers=2, intermediate_size=32,
                 vocab_size=len(vocab) + 3, max_position_embeddings=40, type_vocab_size=1, layer_norm_eps=1e-12,
                 projection_dim=24)
        pre = dict(feature_size=16, fft_window_size=1024, hop_length=1920)
    pre.update(sampling_rate=SR, max_length_s=10, frequency_min=50, frequency_max=14000, padding="repeatpad",
               truncation="rand_trunc", feature_extractor_type="ClapFeatureExtractor")
    config = {"model_type": "clap", "projection_dim": a["projection_dim"], "audio_config": a, "text_config": t}
    with open(os.path.join(args.carpeta, "config.json"), "w") as f:
        json.dump(config, f)
    with open(os.path.join(args.carpeta, "preprocessor_config.json"), "w") as f:
        json.dump(pre, f)

    w = pesos(a, t, len(vocab), a["projection_dim"])
    torch.save(w, os.path.join(args.carpeta, "pytorch_model.bin"))
    fuera = os.path.dirname(args.carpeta.rstrip("/"))
    if not args.completo:
        guardar_safetensors(os.path.join(fuera, "pesos.safetensors"), w)
        sin = dict(w)
        del sin["audio_model.audio_encoder.layers.1.blocks.1.attention.self.relative_position_bias_table"]
        torch.save(sin, os.path.join(fuera, "sin_tensor.bin"))

    vent = ventanas_prueba()
    with open(os.path.join(os.path.dirname(args.carpeta.rstrip("/")), "ventanas.f32"), "wb") as f:
        for x in vent:
            f.write(bytes(x.contiguous().view(torch.uint8).tolist()))
    ids = [codificar(PLANTILLA.format(e), vocab, reglas) for e in etiquetas]
    with torch.no_grad():
        feats = torch.stack([rasgos(x, pre) for x in vent])
        ref = {"largos": [len(x) for x in vent], "ids": ids, "rasgos": feats.flatten().tolist(),
               "forma_rasgos": list(feats.shape)}
        if args.completo:
            una = feats[:1]
            mejor = None
            for _ in range(3):
                t0 = time.perf_counter()
                e1 = audio(una, w, a)
                s = time.perf_counter() - t0
                mejor = s if mejor is None else min(mejor, s)
            ref["segundos_torch"] = mejor
            ref["emb"] = e1.flatten().tolist()
            cinco = feats[[0, 1, 2, 0, 1]]
            mejor = None
            for _ in range(3):
                t0 = time.perf_counter()
                (audio(cinco, w, a) @ texto(ids, w, t).T * w["logit_scale_a"].exp()).softmax(-1)
                s = time.perf_counter() - t0
                mejor = s if mejor is None else min(mejor, s)
            ref["segundos_torch_5"] = mejor
        else:
            emb = audio(feats, w, a)
            txt = texto(ids, w, t)
            ref["emb"] = emb.tolist()
            ref["scores"] = (emb @ txt.T * w["logit_scale_a"].exp()).softmax(-1).tolist()
    with open(os.path.join(os.path.dirname(args.carpeta.rstrip("/")), "referencia.json"), "w") as f:
        json.dump(ref, f)


if __name__ == "__main__":
    main()
