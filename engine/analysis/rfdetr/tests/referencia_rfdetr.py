"""A plain torch rendering of the RF-DETR forward pass (windowed DINOv2, one-level projector,
two-stage decoder with deformable attention, box reparametrisation) over a checkpoint written by
hacer_rfdetr.py, on one RGB image already at the network's resolution (raw bytes, rows of RGB).
Prints the top (class, score, x1, y1, x2, y2) pairs as JSON, the way the detector reports them."""
import argparse
import json
import math

import torch
import torch.nn.functional as F


def ln(x, w, pre, eps):
    return F.layer_norm(x, (x.shape[-1],), w[pre + ".weight"], w[pre + ".bias"], eps)


def lin(x, w, pre):
    return F.linear(x, w[pre + ".weight"], w.get(pre + ".bias"))


def mlp(x, w, pre, n):
    for i in range(n):
        x = lin(x, w, pre + ".layers.%d" % i)
        if i < n - 1:
            x = F.relu(x)
    return x


def encoder(px, w, a):
    e = "backbone.0.encoder.encoder."
    C = w[e + "embeddings.cls_token"].shape[-1]
    heads, p, nw = C // 64, w[e + "embeddings.patch_embeddings.projection.weight"].shape[-1], a.num_windows
    B, _, H, W = px.shape
    x = F.conv2d(px, w[e + "embeddings.patch_embeddings.projection.weight"],
                 w[e + "embeddings.patch_embeddings.projection.bias"], stride=p).flatten(2).transpose(1, 2)
    x = torch.cat((w[e + "embeddings.cls_token"].expand(B, -1, -1), x), 1)
    pos = w[e + "embeddings.position_embeddings"]
    n = pos.shape[1] - 1
    s = int(math.sqrt(n))
    pp = pos[:, 1:].reshape(1, s, s, C).permute(0, 3, 1, 2)
    pp = F.interpolate(pp, size=(H // p, W // p), mode="bicubic", align_corners=False, antialias=True)
    x = x + torch.cat((pos[:, :1], pp.permute(0, 2, 3, 1).reshape(1, -1, C)), 1)
    hp, wp = H // p, W // p
    cls = x[:, :1]
    pix = x[:, 1:].view(B, hp, wp, -1).view(B, nw, hp // nw, nw, wp // nw, -1).permute(0, 1, 3, 2, 4, 5)
    pix = pix.reshape(B * nw * nw, (hp // nw) * (wp // nw), -1)
    x = torch.cat((cls.repeat(nw * nw, 1, 1), pix), 1)
    reg = w.get(e + "embeddings.register_tokens")
    R = 0 if reg is None else reg.shape[1]
    if R:
        x = torch.cat((x[:, :1], reg.expand(x.shape[0], -1, -1), x[:, 1:]), 1)
    salidas = a.out_feature_indexes
    ventana = set(range(salidas[-1] + 1)) - set(salidas)
    estados = [x]
    for i in range(salidas[-1]):
        c = e + "encoder.layer.%d." % i
        atajo = x
        h = ln(x, w, c + "norm1", 1e-6)
        if i not in ventana:
            Bw, HW, _ = h.shape
            h = h.view(Bw // (nw * nw), nw * nw * HW, C)
        q, k, v = (lin(h, w, c + "attention.attention." + n) for n in ("query", "key", "value"))
        sp = lambda t: t.view(t.shape[0], t.shape[1], heads, C // heads).permute(0, 2, 1, 3)
        o = torch.softmax(sp(q) @ sp(k).transpose(-1, -2) / math.sqrt(C // heads), -1) @ sp(v)
        o = o.permute(0, 2, 1, 3).reshape(h.shape)
        o = lin(o, w, c + "attention.output.dense")
        if i not in ventana:
            o = o.view(atajo.shape)
        x = atajo + o * w[c + "layer_scale1.lambda1"]
        y = lin(F.gelu(lin(ln(x, w, c + "norm2", 1e-6), w, c + "mlp.fc1")), w, c + "mlp.fc2")
        x = x + y * w[c + "layer_scale2.lambda1"]
        estados.append(x)
    mapas = []
    for sidx in salidas:
        h = ln(estados[sidx], w, e + "layernorm", 1e-6)[:, 1 + R:]
        Bw, HW, _ = h.shape
        h = h.reshape(Bw // (nw * nw), nw * nw * HW, C)
        h = h.view(B, nw, nw, hp // nw, wp // nw, C).permute(0, 1, 3, 2, 4, 5)
        mapas.append(h.reshape(B, hp, wp, C).permute(0, 3, 1, 2))
    return mapas


def ln2d(x, w, pre):
    return ln(x.permute(0, 2, 3, 1), w, pre, 1e-6).permute(0, 3, 1, 2)


def convx(x, w, pre):
    k = w[pre + ".conv.weight"]
    return F.silu(ln2d(F.conv2d(x, k, padding=k.shape[-1] // 2), w, pre + ".bn"))


def proyector(mapas, w):
    p = "backbone.0.projector.stages.0."
    y = list(convx(torch.cat(mapas, 1), w, p + "0.cv1").chunk(2, 1))
    k = 0
    while p + "0.m.%d.cv1.conv.weight" % k in w:
        y.append(convx(convx(y[-1], w, p + "0.m.%d.cv1" % k), w, p + "0.m.%d.cv2" % k))
        k += 1
    return ln2d(convx(torch.cat(y, 1), w, p + "0.cv2"), w, p + "1")


def seno(pos, dim):
    dim_t = torch.arange(dim, dtype=pos.dtype)
    dim_t = 10000 ** (2 * (dim_t // 2) / dim)
    def uno(t):
        t = t[:, :, None] * 2 * math.pi / dim_t
        return torch.stack((t[:, :, 0::2].sin(), t[:, :, 1::2].cos()), dim=3).flatten(2)
    return torch.cat((uno(pos[:, :, 1]), uno(pos[:, :, 0]), uno(pos[:, :, 2]), uno(pos[:, :, 3])), 2)


def reparam(ref, delta):
    return torch.cat((delta[..., :2] * ref[..., 2:] + ref[..., :2], delta[..., 2:].exp() * ref[..., 2:]), -1)


def deformable(q, ref, mem, hw, w, pre, heads, puntos):
    N, Lq, d = q.shape
    value = lin(mem, w, pre + ".value_proj")
    off = lin(q, w, pre + ".sampling_offsets").view(N, Lq, heads, 1, puntos, 2)
    aw = torch.softmax(lin(q, w, pre + ".attention_weights").view(N, Lq, heads, puntos), -1)
    loc = ref[:, :, None, :, None, :2] + off / puntos * ref[:, :, None, :, None, 2:] * 0.5
    value = value.transpose(1, 2).contiguous().view(N, heads, d // heads, -1)
    H, W = hw
    v = value.view(N * heads, d // heads, H, W)
    g = (2 * loc - 1)[:, :, :, 0].transpose(1, 2).flatten(0, 1)
    s = F.grid_sample(v, g, mode="bilinear", padding_mode="zeros", align_corners=False)
    aw = aw.transpose(1, 2).reshape(N * heads, 1, Lq, puntos)
    out = (s * aw).sum(-1).view(N, d, Lq).transpose(1, 2)
    return lin(out, w, pre + ".output_proj")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("checkpoint")
    p.add_argument("imagen")
    p.add_argument("--top", type=int, default=20)
    a = p.parse_args()
    ck = torch.load(a.checkpoint, map_location="cpu")
    w, args = ck["model"], ck["args"]
    r = args.resolution
    img = torch.frombuffer(bytearray(open(a.imagen, "rb").read()), dtype=torch.uint8).view(r, r, 3)
    x = img.permute(2, 0, 1).float() / 255.0
    x = (x - torch.tensor([0.485, 0.456, 0.406]).view(3, 1, 1)) / torch.tensor([0.229, 0.224, 0.225]).view(3, 1, 1)
    with torch.no_grad():
        mapa = proyector(encoder(x[None], w, args), w)
        _, d, H, W = mapa.shape
        mem = mapa.flatten(2).transpose(1, 2)
        nq = args.num_queries
        t = "transformer."
        gy, gx = torch.meshgrid(torch.linspace(0, H - 1, H), torch.linspace(0, W - 1, W), indexing="ij")
        grid = (torch.cat([gx[..., None], gy[..., None]], -1)[None] + 0.5) / torch.tensor([W, H]).view(1, 1, 1, 2)
        prop = torch.cat((grid, torch.ones_like(grid) * 0.05), -1).view(1, -1, 4)
        valid = ((prop > 0.01) & (prop < 0.99)).all(-1, keepdim=True)
        prop = prop.masked_fill(~valid, 0.0)
        om = ln(lin(mem.masked_fill(~valid, 0.0), w, t + "enc_output.0"), w, t + "enc_output_norm.0", 1e-5)
        cls = lin(om, w, t + "enc_out_class_embed.0")
        coord = reparam(prop, mlp(om, w, t + "enc_out_bbox_embed.0", 3))
        k = min(nq, cls.shape[1])
        top = torch.topk(cls.max(-1)[0], k, dim=1)[1]
        ts = torch.gather(coord, 1, top.unsqueeze(-1).repeat(1, 1, 4))
        ref = w["refpoint_embed.weight"][:nq][None]
        ref = torch.cat((reparam(ts, ref[:, :k]), ref[:, k:]), 1)
        tgt = w["query_feat.weight"][:nq][None]
        qpos = mlp(seno(ref, d / 2), w, t + "decoder.ref_point_head", 2)
        i = 0
        while t + "decoder.layers.%d.norm1.weight" % i in w:
            c = t + "decoder.layers.%d." % i
            q = tgt + qpos
            sa = F.multi_head_attention_forward(
                q.transpose(0, 1), q.transpose(0, 1), tgt.transpose(0, 1), d, args.sa_nheads,
                w[c + "self_attn.in_proj_weight"], w[c + "self_attn.in_proj_bias"], None, None, False, 0.0,
                w[c + "self_attn.out_proj.weight"], w[c + "self_attn.out_proj.bias"], training=False,
                need_weights=False)[0].transpose(0, 1)
            tgt = ln(tgt + sa, w, c + "norm1", 1e-5)
            ca = deformable(tgt + qpos, ref[:, :, None], mem, (H, W), w, c + "cross_attn", args.ca_nheads,
                            args.dec_n_points)
            tgt = ln(tgt + ca, w, c + "norm2", 1e-5)
            tgt = ln(tgt + lin(F.relu(lin(tgt, w, c + "linear1")), w, c + "linear2"), w, c + "norm3", 1e-5)
            i += 1
        hs = ln(tgt, w, t + "decoder.norm", 1e-5)
        cajas = reparam(ref, mlp(hs, w, "bbox_embed", 3))[0]
        prob = torch.sigmoid(lin(hs, w, "class_embed"))[0]
    K = prob.shape[1]
    s, idx = torch.topk(prob.flatten(), min(a.top, prob.numel()))
    out = []
    for v, j in zip(s.tolist(), idx.tolist()):
        cx, cy, bw, bh = cajas[j // K].tolist()
        out.append([j % K, v, (cx - bw / 2) * r, (cy - bh / 2) * r, (cx + bw / 2) * r, (cy + bh / 2) * r])
    print(json.dumps(out))


if __name__ == "__main__":
    main()
