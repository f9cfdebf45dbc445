"""Writes a tiny Whisper model folder in the published layout (config.json,
generation_config.json, model.safetensors, tokenizer files) for the tests.

  hacer_modelo.py CARPETA [--d 64] [--capas 2] [--cabezas 4] [--mels 80] [--semilla 1]
                  [--guion] [--tokenizador json|vocab] [--dtype F32|F16|BF16]

--guion builds a "scripted" decoder whose attention and MLP outputs are zero and whose
(untied) output projection maps each input token to a fixed next token:
  <|startoftranscript|> -> <|es|>, <|transcribe|> -> <|0.00|>, <|0.00|> -> " hola",
  " hola" -> <|1.00|>, <|1.00|> -> <|endoftext|>.
"""
import argparse
import json
import os
import struct

import torch

IDIOMAS = ("en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu ta no "
           "th ur hr bg lt la mi ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn bs kk sq sw "
           "gl mr pa si km sn yo so af oc ka be tg sd gu am yi lo uz fo ht ps tk nn mt sa lb my bo tl "
           "mg as tt haw ln ha ba jw su").split()
FUSIONES = [("Ġ", "h"), ("o", "l"), ("Ġh", "ol"), ("Ġhol", "a"), ("Ġ", "m"), ("u", "n"), ("d", "o"),
            ("Ġm", "un"), ("Ġmun", "do"), ("Ġ", "-")]


def bytes_a_unicode():
    bs = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAD)) + list(range(0xAE, 0x100))
    cs = bs[:]
    n = 0
    for b in range(256):
        if b not in bs:
            bs.append(b)
            cs.append(256 + n)
            n += 1
    return dict(zip(bs, [chr(c) for c in cs]))


def vocabulario():
    m = bytes_a_unicode()
    vocab = {m[b]: b for b in range(256)}
    for a, b in FUSIONES:
        vocab[a + b] = len(vocab)
    especiales = ["<|endoftext|>", "<|startoftranscript|>"] + ["<|%s|>" % c for c in IDIOMAS] + [
        "<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nocaptions|>",
        "<|notimestamps|>"] + ["<|%.2f|>" % (i * 0.02) for i in range(1501)]
    agregados = {}
    for t in especiales:
        agregados[t] = len(vocab) + len(agregados)
    return vocab, agregados


def escribir_safetensors(ruta, tensores, dtype):
    tipo = {"F32": torch.float32, "F16": torch.float16, "BF16": torch.bfloat16}[dtype]
    cabecera, trozos, desde = {"__metadata__": {"format": "pt"}}, [], 0
    for nombre, t in tensores.items():
        t = t.detach().to(tipo).contiguous()
        crudo = t.view(torch.int16).numpy().tobytes() if tipo != torch.float32 else t.numpy().tobytes()
        cabecera[nombre] = {"dtype": dtype, "shape": list(t.shape), "data_offsets": [desde, desde + len(crudo)]}
        trozos.append(crudo)
        desde += len(crudo)
    texto = json.dumps(cabecera, separators=(",", ":")).encode()
    texto += b" " * ((8 - len(texto) % 8) % 8)
    with open(ruta, "wb") as f:
        f.write(struct.pack("<Q", len(texto)))
        f.write(texto)
        for c in trozos:
            f.write(c)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("carpeta")
    p.add_argument("--d", type=int, default=64)
    p.add_argument("--capas", type=int, default=2)
    p.add_argument("--cabezas", type=int, default=4)
    p.add_argument("--mels", type=int, default=80)
    p.add_argument("--semilla", type=int, default=1)
    p.add_argument("--guion", action="store_true")
    p.add_argument("--tokenizador", default="json")
    p.add_argument("--dtype", default="F32")
    a = p.parse_args()
    torch.manual_seed(a.semilla)
    os.makedirs(a.carpeta, exist_ok=True)
    vocab, agregados = vocabulario()
    V = len(vocab) + len(agregados)
    d, ffn = a.d, 4 * a.d
    t = {}

    def lineal(nombre, salida, entrada, sesgo=True):
        t[nombre + ".weight"] = torch.randn(salida, entrada) * (entrada ** -0.5)
        if sesgo:
            t[nombre + ".bias"] = torch.randn(salida) * 0.02

    def norma(nombre):
        t[nombre + ".weight"] = 1 + 0.05 * torch.randn(d)
        t[nombre + ".bias"] = 0.05 * torch.randn(d)

    def atencion(nombre):
        for q in ("q_proj", "v_proj", "out_proj"):
            lineal(nombre + "." + q, d, d)
        lineal(nombre + ".k_proj", d, d, sesgo=False)

    t["model.encoder.conv1.weight"] = torch.randn(d, a.mels, 3) * (3 * a.mels) ** -0.5
    t["model.encoder.conv1.bias"] = torch.randn(d) * 0.02
    t["model.encoder.conv2.weight"] = torch.randn(d, d, 3) * (3 * d) ** -0.5
    t["model.encoder.conv2.bias"] = torch.randn(d) * 0.02
    paso = torch.log(torch.tensor(10000.0)) / (d // 2 - 1)
    inv = torch.exp(-paso * torch.arange(d // 2))
    tiempo = torch.arange(1500)[:, None] * inv[None, :]
    t["model.encoder.embed_positions.weight"] = torch.cat([torch.sin(tiempo), torch.cos(tiempo)], dim=1)
    for i in range(a.capas):
        pre = "model.encoder.layers.%d" % i
        atencion(pre + ".self_attn")
        norma(pre + ".self_attn_layer_norm")
        lineal(pre + ".fc1", ffn, d)
        lineal(pre + ".fc2", d, ffn)
        norma(pre + ".final_layer_norm")
    norma("model.encoder.layer_norm")
    t["model.decoder.embed_tokens.weight"] = torch.randn(V, d) * 0.5
    t["model.decoder.embed_positions.weight"] = torch.randn(448, d) * 0.02
    for i in range(a.capas):
        pre = "model.decoder.layers.%d" % i
        atencion(pre + ".self_attn")
        norma(pre + ".self_attn_layer_norm")
        atencion(pre + ".encoder_attn")
        norma(pre + ".encoder_attn_layer_norm")
        lineal(pre + ".fc1", ffn, d)
        lineal(pre + ".fc2", d, ffn)
        norma(pre + ".final_layer_norm")
    norma("model.decoder.layer_norm")

    if a.guion:
        ids = dict(vocab)
        ids.update(agregados)
        cadena = [("<|startoftranscript|>", "<|es|>"), ("<|transcribe|>", "<|0.00|>"), ("<|0.00|>", "Ġhola"),
                  ("Ġhola", "<|1.00|>"), ("<|1.00|>", "<|endoftext|>")]
        for i in range(a.capas):
            pre = "model.decoder.layers.%d" % i
            for nombre in (".self_attn.out_proj", ".encoder_attn.out_proj", ".fc2"):
                t[pre + nombre + ".weight"].zero_()
                t[pre + nombre + ".bias"].zero_()
        t["model.decoder.embed_positions.weight"].zero_()
        t["model.decoder.layer_norm.weight"] = torch.ones(d)
        t["model.decoder.layer_norm.bias"] = torch.zeros(d)
        emb = torch.randn(V, d) * 0.05
        proj = torch.randn(V, d) * 0.05
        for k, (entra, sale) in enumerate(cadena):
            eje = torch.zeros(d)
            eje[k] = 1.0
            emb[ids[entra]] = eje * 4.0
            proj[ids[sale]] += eje * 3.0
        t["model.decoder.embed_tokens.weight"] = emb
        t["proj_out.weight"] = proj

    escribir_safetensors(os.path.join(a.carpeta, "model.safetensors"), t, a.dtype)
    config = {"architectures": ["WhisperForConditionalGeneration"], "model_type": "whisper", "d_model": d,
              "encoder_layers": a.capas, "decoder_layers": a.capas, "encoder_attention_heads": a.cabezas,
              "decoder_attention_heads": a.cabezas, "encoder_ffn_dim": ffn, "decoder_ffn_dim": ffn,
              "num_mel_bins": a.mels, "vocab_size": V, "max_source_positions": 1500, "max_target_positions": 448,
              "eos_token_id": agregados["<|endoftext|>"], "decoder_start_token_id": agregados["<|startoftranscript|>"]}
    with open(os.path.join(a.carpeta, "config.json"), "w") as f:
        json.dump(config, f, indent=2)
    with open(os.path.join(a.carpeta, "generation_config.json"), "w") as f:
        json.dump({"is_multilingual": True, "lang_to_id": {"<|%s|>" % c: agregados["<|%s|>" % c] for c in IDIOMAS}}, f)
    merges = ["%s %s" % f for f in FUSIONES]
    if a.tokenizador == "json":
        tok = {"version": "1.0", "added_tokens": [{"id": i, "content": c, "special": True} for c, i in agregados.items()],
               "pre_tokenizer": {"type": "ByteLevel", "add_prefix_space": False},
               "model": {"type": "BPE", "vocab": vocab, "merges": merges}}
        with open(os.path.join(a.carpeta, "tokenizer.json"), "w") as f:
            json.dump(tok, f, ensure_ascii=False)
    else:
        with open(os.path.join(a.carpeta, "vocab.json"), "w") as f:
            json.dump(vocab, f, ensure_ascii=False)
        with open(os.path.join(a.carpeta, "merges.txt"), "w") as f:
            f.write("#version: 0.2\n" + "\n".join(merges) + "\n")
        with open(os.path.join(a.carpeta, "added_tokens.json"), "w") as f:
            json.dump(agregados, f)


if __name__ == "__main__":
    main()
