"""Writes a tiny SigLIP model folder (config.json, model.safetensors with random weights under the
published names, preprocessor_config.json, spiece.model trained by spm_train) and the reference
outputs of a plain torch rendering of the network on a few images and prompts (referencia.json,
imagenes.bin: n × size × size × 3 RGB bytes)."""
import argparse
import json
import math
import os
import re
import string
import struct
import subprocess

import torch


def escribir_safetensors(ruta, tensores):
    cabecera, trozos, desde = {"__metadata__": {"format": "pt"}}, [], 0
    for nombre, t in tensores.items():
        crudo = t.detach().to(torch.float32).contiguous().numpy().tobytes()
        cabecera[nombre] = {"dtype": "F32", "shape": list(t.shape), "data_offsets": [desde, desde + len(crudo)]}
        trozos.append(crudo)
        desde += len(crudo)
    texto = json.dumps(cabecera, separators=(",", ":")).encode()
    texto += b" " * ((8 - len(texto) % 8) % 8)
    with open(ruta, "wb") as f:
        f.write(struct.pack("<Q", len(texto)))
        f.write(texto)
        for c in trozos:
            f.write(c)


def canonico(t):
    t = t.lower().translate(str.maketrans("", "", string.punctuation))
    return re.sub(r"\s+", " ", t).strip()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("carpeta")
    p.add_argument("--prompts", required=True)  # JSON list
    a = p.parse_args()
    os.makedirs(a.carpeta, exist_ok=True)
    prompts = json.loads(a.prompts)
    torch.manual_seed(7)
    H, I, HEADS, L, IMG, P, LARGO = 32, 64, 4, 2, 32, 8, 64

    corpus = os.path.join(a.carpeta, "corpus.txt")
    with open(corpus, "w") as f:
        for _ in range(20):
            for q in prompts:
                f.write(canonico(q) + "\n")
    subprocess.run(["spm_train", "--input=" + corpus, "--model_prefix=" + os.path.join(a.carpeta, "spiece"),
                    "--vocab_size=120", "--model_type=unigram", "--pad_id=0", "--eos_id=1", "--unk_id=2",
                    "--bos_id=-1", "--minloglevel=2"], check=True, stdout=subprocess.DEVNULL)
    os.remove(os.path.join(a.carpeta, "spiece.vocab"))
    V = 120

    w = {}

    def lin(n, o, i):
        w[n + ".weight"] = torch.randn(o, i) / math.sqrt(i)
        w[n + ".bias"] = torch.randn(o) * 0.1

    def ln(n, d):
        w[n + ".weight"] = 1 + 0.1 * torch.randn(d)
        w[n + ".bias"] = 0.1 * torch.randn(d)

    for pre in ("vision_model", "text_model"):
        for i in range(L):
            c = "%s.encoder.layers.%d" % (pre, i)
            ln(c + ".layer_norm1", H)
            ln(c + ".layer_norm2", H)
            for q in ("q_proj", "k_proj", "v_proj", "out_proj"):
                lin(c + ".self_attn." + q, H, H)
            lin(c + ".mlp.fc1", I, H)
            lin(c + ".mlp.fc2", H, I)
    w["vision_model.embeddings.patch_embedding.weight"] = torch.randn(H, 3, P, P) / P
    w["vision_model.embeddings.patch_embedding.bias"] = 0.1 * torch.randn(H)
    w["vision_model.embeddings.position_embedding.weight"] = torch.randn((IMG // P) ** 2, H) * 0.1
    ln("vision_model.post_layernorm", H)
    w["vision_model.head.probe"] = torch.randn(1, 1, H)
    w["vision_model.head.attention.in_proj_weight"] = torch.randn(3 * H, H) / math.sqrt(H)
    w["vision_model.head.attention.in_proj_bias"] = 0.1 * torch.randn(3 * H)
    lin("vision_model.head.attention.out_proj", H, H)
    ln("vision_model.head.layernorm", H)
    lin("vision_model.head.mlp.fc1", I, H)
    lin("vision_model.head.mlp.fc2", H, I)
    w["text_model.embeddings.token_embedding.weight"] = torch.randn(V, H) * 0.5
    w["text_model.embeddings.position_embedding.weight"] = torch.randn(LARGO, H) * 0.1
    ln("text_model.final_layer_norm", H)
    lin("text_model.head", H, H)
    w["logit_scale"] = torch.tensor([math.log(10.0)])
    w["logit_bias"] = torch.tensor([-1.5])
    escribir_safetensors(os.path.join(a.carpeta, "model.safetensors"), w)

    torre = {"hidden_size": H, "intermediate_size": I, "num_attention_heads": HEADS, "num_hidden_layers": L,
             "layer_norm_eps": 1e-6}
    with open(os.path.join(a.carpeta, "config.json"), "w") as f:
        json.dump({"model_type": "siglip",
                   "vision_config": dict(torre, image_size=IMG, patch_size=P),
                   "text_config": dict(torre, vocab_size=V, max_position_embeddings=LARGO)}, f)
    with open(os.path.join(a.carpeta, "preprocessor_config.json"), "w") as f:
        json.dump({"do_normalize": True, "do_rescale": True, "do_resize": True, "image_mean": [0.5, 0.5, 0.5],
                   "image_std": [0.5, 0.5, 0.5], "resample": 3, "rescale_factor": 1 / 255,
                   "size": {"height": IMG, "width": IMG}}, f)

    # Token ids by the sentencepiece tool itself, then the end mark and padding.
    ids = []
    for q in prompts:
        r = subprocess.run(["spm_encode", "--model=" + os.path.join(a.carpeta, "spiece.model"), "--output_format=id"],
                           input=canonico(q) + "\n", capture_output=True, text=True, check=True)
        t = [int(x) for x in r.stdout.split()][:LARGO - 1] + [1]
        ids.append(t + [1] * (LARGO - len(t)))

    g = torch.Generator().manual_seed(3)
    imgs = torch.randint(0, 256, (3, IMG, IMG, 3), generator=g, dtype=torch.uint8)
    with open(os.path.join(a.carpeta, "imagenes.bin"), "wb") as f:
        f.write(imgs.numpy().tobytes())

    F = torch.nn.functional

    def capas(x, pre):
        for i in range(L):
            c = "%s.encoder.layers.%d" % (pre, i)
            y = F.layer_norm(x, (H,), w[c + ".layer_norm1.weight"], w[c + ".layer_norm1.bias"], 1e-6)
            mha = torch.nn.MultiheadAttention(H, HEADS, batch_first=True)
            mha.in_proj_weight.data = torch.cat([w[c + ".self_attn.%s.weight" % q] for q in ("q_proj", "k_proj", "v_proj")])
            mha.in_proj_bias.data = torch.cat([w[c + ".self_attn.%s.bias" % q] for q in ("q_proj", "k_proj", "v_proj")])
            mha.out_proj.weight.data = w[c + ".self_attn.out_proj.weight"]
            mha.out_proj.bias.data = w[c + ".self_attn.out_proj.bias"]
            x = x + mha(y, y, y, need_weights=False)[0]
            y = F.layer_norm(x, (H,), w[c + ".layer_norm2.weight"], w[c + ".layer_norm2.bias"], 1e-6)
            y = F.linear(F.gelu(F.linear(y, w[c + ".mlp.fc1.weight"], w[c + ".mlp.fc1.bias"]), approximate="tanh"),
                         w[c + ".mlp.fc2.weight"], w[c + ".mlp.fc2.bias"])
            x = x + y
        return x

    with torch.no_grad():
        px = (imgs.permute(0, 3, 1, 2).float() / 255 - 0.5) / 0.5
        x = F.conv2d(px, w["vision_model.embeddings.patch_embedding.weight"],
                     w["vision_model.embeddings.patch_embedding.bias"], stride=P)
        x = x.flatten(2).transpose(1, 2) + w["vision_model.embeddings.position_embedding.weight"]
        x = capas(x, "vision_model")
        x = F.layer_norm(x, (H,), w["vision_model.post_layernorm.weight"], w["vision_model.post_layernorm.bias"], 1e-6)
        mha = torch.nn.MultiheadAttention(H, HEADS, batch_first=True)
        mha.in_proj_weight.data = w["vision_model.head.attention.in_proj_weight"]
        mha.in_proj_bias.data = w["vision_model.head.attention.in_proj_bias"]
        mha.out_proj.weight.data = w["vision_model.head.attention.out_proj.weight"]
        mha.out_proj.bias.data = w["vision_model.head.attention.out_proj.bias"]
        probe = w["vision_model.head.probe"].repeat(x.shape[0], 1, 1)
        h = mha(probe, x, x, need_weights=False)[0]
        y = F.layer_norm(h, (H,), w["vision_model.head.layernorm.weight"], w["vision_model.head.layernorm.bias"], 1e-6)
        y = F.linear(F.gelu(F.linear(y, w["vision_model.head.mlp.fc1.weight"], w["vision_model.head.mlp.fc1.bias"]),
                            approximate="tanh"), w["vision_model.head.mlp.fc2.weight"], w["vision_model.head.mlp.fc2.bias"])
        ie = (h + y)[:, 0]

        t = torch.tensor(ids)
        x = w["text_model.embeddings.token_embedding.weight"][t] + w["text_model.embeddings.position_embedding.weight"]
        x = capas(x, "text_model")
        x = F.layer_norm(x, (H,), w["text_model.final_layer_norm.weight"], w["text_model.final_layer_norm.bias"], 1e-6)
        te = F.linear(x[:, -1], w["text_model.head.weight"], w["text_model.head.bias"])

        ie = ie / ie.norm(dim=-1, keepdim=True)
        te = te / te.norm(dim=-1, keepdim=True)
        logits = ie @ te.t() * w["logit_scale"].exp() + w["logit_bias"]
        ref = {"ids": ids,
               "puntajes": torch.sigmoid(logits).mean(0).tolist(),
               "embedding": ie.mean(0).tolist()}
    with open(os.path.join(a.carpeta, "referencia.json"), "w") as f:
        json.dump(ref, f)


if __name__ == "__main__":
    main()
