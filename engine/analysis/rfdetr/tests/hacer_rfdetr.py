"""Writes tiny RF-DETR checkpoints in the published layout (torch.save of {"model": state dict,
"args": argparse.Namespace}) into a folder:
  pequeno.pth    random weights, two-stage, windowed encoder (the published base layout, small)
  registros.pth  pequeno with two register tokens in the encoder
  persona.pth    one query whose heads are set by hand: class 1 (person) with the box
                 cx 0.5, cy 0.4, w 0.2, h 0.6
  sin_tensor.pth pequeno without one decoder tensor
  forma_mala.pth pequeno with one misshapen tensor
  llamada.pth    pequeno whose arguments hold an object that pickles as a call to os.system
                 (touching the canary file given with --canario if it were ever run)
With --base, only base.pth: random weights at the published base model's sizes.
"""
import argparse
import os
import pathlib

import torch

C, PARCHE, CAPAS, SALIDAS, VENTANAS, RES, POS = 128, 4, 4, [1, 3], 2, 32, 6
D, SA, CA, PUNTOS, FFN, DEC, NQ, GRUPOS, CLASES, BLOQUES = 32, 2, 4, 2, 64, 2, 5, 2, 4, 3


def estado(dos_etapas=True, consultas=None, grupos=None, registros=0):
    consultas = NQ if consultas is None else consultas
    grupos = GRUPOS if grupos is None else grupos
    g = torch.Generator().manual_seed(11)

    def r(*forma, escala=0.2):
        return torch.randn(*forma, generator=g) * escala

    def ln(n):
        return 1 + r(n, escala=0.1), r(n, escala=0.1)

    sd = {}
    e = "backbone.0.encoder.encoder."
    sd[e + "embeddings.cls_token"] = r(1, 1, C)
    sd[e + "embeddings.mask_token"] = torch.zeros(1, C)
    if registros:
        sd[e + "embeddings.register_tokens"] = r(1, registros, C)
    sd[e + "embeddings.position_embeddings"] = r(1, POS * POS + 1, C)
    sd[e + "embeddings.patch_embeddings.projection.weight"] = r(C, 3, PARCHE, PARCHE)
    sd[e + "embeddings.patch_embeddings.projection.bias"] = r(C)
    for i in range(CAPAS):
        c = e + "encoder.layer.%d." % i
        sd[c + "norm1.weight"], sd[c + "norm1.bias"] = ln(C)
        for n in ("attention.attention.query", "attention.attention.key", "attention.attention.value",
                  "attention.output.dense"):
            sd[c + n + ".weight"] = r(C, C, escala=0.08)
            sd[c + n + ".bias"] = r(C)
        sd[c + "layer_scale1.lambda1"] = 1 + r(C, escala=0.1)
        sd[c + "norm2.weight"], sd[c + "norm2.bias"] = ln(C)
        sd[c + "mlp.fc1.weight"] = r(4 * C, C, escala=0.08)
        sd[c + "mlp.fc1.bias"] = r(4 * C)
        sd[c + "mlp.fc2.weight"] = r(C, 4 * C, escala=0.05)
        sd[c + "mlp.fc2.bias"] = r(C)
        sd[c + "layer_scale2.lambda1"] = 1 + r(C, escala=0.1)
    sd[e + "layernorm.weight"], sd[e + "layernorm.bias"] = ln(C)

    p = "backbone.0.projector.stages.0."
    h = D // 2

    def convx(pre, cin, cout, k):
        sd[pre + ".conv.weight"] = r(cout, cin, k, k, escala=0.1)
        sd[pre + ".bn.weight"], sd[pre + ".bn.bias"] = ln(cout)

    convx(p + "0.cv1", C * len(SALIDAS), 2 * h, 1)
    for k in range(BLOQUES):
        convx(p + "0.m.%d.cv1" % k, h, h, 3)
        convx(p + "0.m.%d.cv2" % k, h, h, 3)
    convx(p + "0.cv2", (2 + BLOQUES) * h, D, 1)
    sd[p + "1.weight"], sd[p + "1.bias"] = ln(D)

    t = "transformer."
    for i in range(DEC):
        c = t + "decoder.layers.%d." % i
        sd[c + "self_attn.in_proj_weight"] = r(3 * D, D)
        sd[c + "self_attn.in_proj_bias"] = r(3 * D)
        sd[c + "self_attn.out_proj.weight"] = r(D, D)
        sd[c + "self_attn.out_proj.bias"] = r(D)
        sd[c + "norm1.weight"], sd[c + "norm1.bias"] = ln(D)
        for n, filas in (("sampling_offsets", CA * PUNTOS * 2), ("attention_weights", CA * PUNTOS),
                         ("value_proj", D), ("output_proj", D)):
            sd[c + "cross_attn." + n + ".weight"] = r(filas, D)
            sd[c + "cross_attn." + n + ".bias"] = r(filas)
        sd[c + "norm2.weight"], sd[c + "norm2.bias"] = ln(D)
        sd[c + "linear1.weight"], sd[c + "linear1.bias"] = r(FFN, D), r(FFN)
        sd[c + "linear2.weight"], sd[c + "linear2.bias"] = r(D, FFN), r(D)
        sd[c + "norm3.weight"], sd[c + "norm3.bias"] = ln(D)
    sd[t + "decoder.norm.weight"], sd[t + "decoder.norm.bias"] = ln(D)
    sd[t + "decoder.ref_point_head.layers.0.weight"], sd[t + "decoder.ref_point_head.layers.0.bias"] = r(D, 2 * D), r(D)
    sd[t + "decoder.ref_point_head.layers.1.weight"], sd[t + "decoder.ref_point_head.layers.1.bias"] = r(D, D), r(D)

    def cabeza_caja(pre):
        for k, (filas, cols) in enumerate(((D, D), (D, D), (4, D))):
            sd[pre + ".layers.%d.weight" % k] = r(filas, cols)
            sd[pre + ".layers.%d.bias" % k] = r(filas)

    if dos_etapas:
        for gi in range(grupos):
            sd[t + "enc_output.%d.weight" % gi], sd[t + "enc_output.%d.bias" % gi] = r(D, D), r(D)
            sd[t + "enc_output_norm.%d.weight" % gi], sd[t + "enc_output_norm.%d.bias" % gi] = ln(D)
            sd[t + "enc_out_class_embed.%d.weight" % gi] = r(CLASES, D)
            sd[t + "enc_out_class_embed.%d.bias" % gi] = r(CLASES)
            cabeza_caja(t + "enc_out_bbox_embed.%d" % gi)
    sd["refpoint_embed.weight"] = r(consultas * grupos, 4, escala=0.1)
    sd["query_feat.weight"] = r(consultas * grupos, D)
    sd["class_embed.weight"], sd["class_embed.bias"] = r(CLASES, D), r(CLASES)
    cabeza_caja("bbox_embed")
    return sd


BASE = dict(C=384, PARCHE=14, CAPAS=12, SALIDAS=[2, 5, 8, 11], VENTANAS=4, RES=560, POS=37, D=256, SA=8, CA=16,
            PUNTOS=2, FFN=2048, DEC=3, NQ=300, GRUPOS=13, CLASES=91, BLOQUES=3)


def argumentos(**extra):
    a = dict(encoder="dinov2_windowed_small", hidden_dim=D, sa_nheads=SA, ca_nheads=CA, dec_n_points=PUNTOS,
             dec_layers=DEC, num_queries=NQ, num_select=min(300, 3 * NQ), group_detr=GRUPOS, num_windows=VENTANAS, resolution=RES,
             out_feature_indexes=SALIDAS, projector_scale=["P4"], two_stage=True, bbox_reparam=True,
             lite_refpoint_refine=True, layer_norm=True, num_classes=CLASES - 1, lr=1e-4,
             output_dir=pathlib.PurePosixPath("salida"), device=torch.device("cpu"), semilla=2 ** 70,
             class_names=["persona"])
    a.update(extra)
    return argparse.Namespace(**a)


class Llamada:
    def __init__(self, canario):
        self.canario = canario

    def __reduce__(self):
        return (os.system, ("touch " + self.canario,))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("carpeta")
    p.add_argument("--canario")
    p.add_argument("--base", action="store_true")
    a = p.parse_args()
    os.makedirs(a.carpeta, exist_ok=True)
    ruta = lambda n: os.path.join(a.carpeta, n)
    if a.base:
        globals().update(BASE)
        torch.save({"model": estado(), "args": argumentos()}, ruta("base.pth"))
        return

    torch.save({"model": estado(), "args": argumentos(), "epoch": 3}, ruta("pequeno.pth"))

    torch.save({"model": estado(registros=2), "args": argumentos(encoder="dinov2_registers_windowed_small")},
               ruta("registros.pth"))

    sd = estado(dos_etapas=False, consultas=1, grupos=1)
    sd["refpoint_embed.weight"] = torch.tensor([[0.5, 0.4, 0.2, 0.6]])
    sd["bbox_embed.layers.2.weight"].zero_()
    sd["bbox_embed.layers.2.bias"].zero_()
    sd["class_embed.weight"].zero_()
    sd["class_embed.bias"] = torch.tensor([-9.0, 4.0, -9.0, -9.0])
    torch.save({"model": sd, "args": argumentos(num_queries=1, group_detr=1, two_stage=False)}, ruta("persona.pth"))

    sd = estado()
    del sd["transformer.decoder.layers.1.cross_attn.value_proj.weight"]
    torch.save({"model": sd, "args": argumentos()}, ruta("sin_tensor.pth"))

    sd = estado()
    sd["transformer.decoder.layers.0.linear2.weight"] = sd["transformer.decoder.layers.0.linear2.weight"][:, :-1]
    torch.save({"model": sd, "args": argumentos()}, ruta("forma_mala.pth"))

    torch.save({"model": estado(), "args": argumentos(extra=Llamada(a.canario))}, ruta("llamada.pth"))


if __name__ == "__main__":
    main()
