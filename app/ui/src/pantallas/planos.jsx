// The shot player: one shot of the contact sheet looping from its camera file, the neighbours by
// arrow keys, and a timeline of the whole file whose dragging draws cached preview frames at once
// while the video catches up with one seek at a time.
import React, { useEffect, useRef, useState } from "react";
import * as motor from "../motor.js";
import { minsec } from "../corte_listo.js";
import { bombear, cuadro, preparar, recibir_cuadros, scrub_frames } from "../cuadros.js";

const porcentaje = (x, dur) => `${Math.min(100, Math.max(0, dur ? (x / dur) * 100 : 0))}%`;

// The job and the cache of one open shot; `cerrar` cancels the job when it has not ended.
function usar_cuadros(dir, plano, seguimiento) {
  const ref = useRef(null);
  useEffect(() => {
    const c = scrub_frames();
    const urls = [];
    let abierto = true, termino = false, dejar = null;
    const id = seguimiento.nuevo_id("cuadros");
    const centro = (plano.inicio + plano.fin) / 2;
    const empujar = bombear(c, {
      abierto: () => abierto,
      traer: async (archivo) => {
        const url = await motor.media_url_esperada(archivo);
        const r = await fetch(url);
        if (!r.ok) throw new Error(String(r.status));
        return new Uint8Array(await r.arrayBuffer());
      },
      cargar: (bytes) => new Promise((ok, mal) => {
        const url = URL.createObjectURL(new Blob([bytes], { type: "image/jpeg" }));
        urls.push(url);
        const img = new Image();
        img.onload = () => ok(img);
        img.onerror = mal;
        img.src = url;
      }),
    });
    ref.current = { c, id, vivo: () => abierto };
    motor.start_engine_job(id, ["cuadros", "--proyecto", dir, "--video", plano.ruta, "--giro", String(Math.round(plano.giro || 0)), "--centro", String(centro)], (e) => {
      if (!abierto || !e) return;
      if (e.tipo === "cuadros") {
        recibir_cuadros(c, e, centro);
        empujar();
      } else if (e.tipo === "fin") {
        termino = true;
        dejar?.();
        dejar = null;
      }
    }).then((d) => {
      if (termino) return d();
      if (!abierto) {
        motor.control_engine_job(id, "cancelar").catch(() => {});
        return d();
      }
      dejar = d;
    }, () => {});
    return () => {
      abierto = false;
      c.vez++;
      for (const u of urls) URL.revokeObjectURL(u);
      if (dejar && !termino) {
        motor.control_engine_job(id, "cancelar").catch(() => {});
        dejar();
      }
    };
  }, [dir, plano.ruta, plano.giro, plano.inicio, plano.fin]);
  return ref;
}

export function ShotTimeline({ video, lienzo, plano, duracion, hermanos, t, cache, descripcionDe, abrirClave, setLibre }) {
  const h = t.hoja;
  const [reproduciendo, setReproduciendo] = useState(!video.paused);
  const cabeza = useRef(null), rotulo = useRef(null), barra = useRef(null);
  const arrastre = useRef(null);
  const seek = useRef({ pendiente: null, enCurso: false });
  const [seg, setSeg] = useState(0);
  const texto = (x) => `${minsec(x)} / ${minsec(duracion)}`;

  const pedir = () => {
    const s = seek.current;
    if (s.enCurso || s.pendiente === null) return;
    s.enCurso = true;
    video.currentTime = s.pendiente;
    s.pendiente = null;
  };
  useEffect(() => {
    const listo = () => {
      seek.current.enCurso = false;
      if (seek.current.pendiente !== null) return pedir();
      if (!arrastre.current) lienzo.style.visibility = "hidden";
    };
    const play = () => setReproduciendo(true), pausa = () => setReproduciendo(false);
    video.addEventListener("seeked", listo);
    video.addEventListener("play", play);
    video.addEventListener("pause", pausa);
    let cuadroAnim = 0, ultimo = -1;
    const seguir = () => {
      if (!arrastre.current) {
        const x = video.currentTime;
        if (cabeza.current) cabeza.current.style.left = porcentaje(x, duracion);
        if (Math.floor(x) !== ultimo) {
          ultimo = Math.floor(x);
          if (rotulo.current) rotulo.current.textContent = texto(x);
          setSeg(ultimo);
        }
      }
      cuadroAnim = requestAnimationFrame(seguir);
    };
    cuadroAnim = requestAnimationFrame(seguir);
    return () => {
      cancelAnimationFrame(cuadroAnim);
      video.removeEventListener("seeked", listo);
      video.removeEventListener("play", play);
      video.removeEventListener("pause", pausa);
    };
  }, [video, duracion]);

  const dibujar = (x) => {
    const c = cache.current?.c;
    const img = c && cuadro(c, x);
    if (!img) return false;
    lienzo.width = img.naturalWidth;
    lienzo.height = img.naturalHeight;
    lienzo.getContext("2d").drawImage(img, 0, 0);
    lienzo.style.visibility = "visible";
    return true;
  };
  const mostrar = (x, forzar = false) => {
    const c = cache.current?.c;
    if (c) preparar(c, x, (img) => img.decode());
    if (cabeza.current) cabeza.current.style.left = porcentaje(x, duracion);
    if (rotulo.current) rotulo.current.textContent = texto(x);
    const dibujado = !forzar && dibujar(x);
    if (forzar || !dibujado) {
      seek.current.pendiente = x;
      if (!forzar) lienzo.style.visibility = "hidden";
      pedir();
    }
  };
  const tiempo = (e) => {
    const r = barra.current.getBoundingClientRect();
    return Math.min(duracion, Math.max(0, ((e.clientX - r.left) / r.width) * duracion));
  };
  const abajo = (e) => {
    e.currentTarget.setPointerCapture?.(e.pointerId);
    arrastre.current = { seguia: !video.paused };
    video.pause();
    mostrar(tiempo(e));
  };
  const mover = (e) => arrastre.current && mostrar(tiempo(e));
  const arriba = (e) => {
    if (!arrastre.current) return;
    const x = tiempo(e);
    dibujar(x);
    const { seguia } = arrastre.current;
    if (seguia) video.play().catch(() => {});
    arrastre.current = null;
    mostrar(x, true);
    setLibre(x < plano.inicio || x >= plano.fin);
  };
  const otros = hermanos.filter((o) => Math.abs(o.inicio - plano.inicio) > 0.05 || Math.abs(o.fin - plano.fin) > 0.05);
  const etiqueta = reproduciendo ? h.pausar : h.reproducir;
  return (
    <div className="linea-plano">
      <button className="icono" aria-label={etiqueta} title={`${etiqueta} (${h.espacio})`} onClick={() => (video.paused ? video.play().catch(() => {}) : video.pause())}>{reproduciendo ? "❚❚" : "▶"}</button>
      <div className="barra-plano" ref={barra} role="slider" aria-label={h.linea} aria-valuemin={0} aria-valuemax={Math.round(duracion)} aria-valuenow={seg}
        aria-valuetext={texto(seg)} onPointerDown={abajo} onPointerMove={mover} onPointerUp={arriba} data-barra="">
        <i className="pista" />
        <i className={`rango${plano.elegido ? "" : " rechazado"}`} style={{ left: porcentaje(plano.inicio, duracion), width: porcentaje(plano.fin - plano.inicio, duracion) }} />
        {otros.map((o) => {
          const d = `${descripcionDe(o.clave)}\n${minsec(o.inicio)}–${minsec(o.fin)}`;
          return <button key={o.clave} className={`otro${o.elegido ? " dentro" : ""}`} data-clave={o.clave} title={d} aria-label={d}
            style={{ left: porcentaje(o.inicio, duracion), width: porcentaje(o.fin - o.inicio, duracion) }}
            onPointerDown={(e) => e.stopPropagation()} onClick={() => abrirClave(o.clave)} />;
        })}
        <i className="cabeza" ref={cabeza} />
      </div>
      <span className="tiempo" ref={rotulo}>{texto(0)}</span>
    </div>
  );
}

export function ShotReviewPlayer({ dir, plano, descripcion, posicion, total, hermanos, t, seguimiento, cerrar, mover, descripcionDe, abrirClave }) {
  const h = t.hoja;
  const [url, setUrl] = useState(null);
  const [ratio, setRatio] = useState(16 / 9);
  const [fallo, setFallo] = useState(false);
  const [duracion, setDuracion] = useState(0);
  const [video, setVideo] = useState(null);
  const [lienzo, setLienzo] = useState(null);
  const libre = useRef(false);
  const cuarto = Math.abs(plano.giro || 0) % 180 === 90;
  const cache = usar_cuadros(dir, plano, seguimiento);

  useEffect(() => {
    let vivo = true;
    motor.media_url_esperada(plano.ruta).then((u) => {
      if (!vivo) return;
      setUrl(u);
      if (!u) setFallo(true);
    });
    return () => { vivo = false; };
  }, [plano.ruta]);

  const refs = useRef({});
  refs.current = { cerrar, mover, video };
  useEffect(() => {
    const tecla = (e) => {
      const { cerrar: c, mover: m, video: v } = refs.current;
      if (e.key === "Escape") c();
      else if (e.key === " ") v && (v.paused ? v.play().catch(() => {}) : v.pause());
      else if (e.key === "ArrowRight") m(1);
      else if (e.key === "ArrowLeft") m(-1);
      else return;
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener("keydown", tecla, true);
    return () => window.removeEventListener("keydown", tecla, true);
  }, []);

  const alDatos = (e) => {
    const v = e.currentTarget;
    setRatio(cuarto ? v.videoHeight / v.videoWidth : v.videoWidth / v.videoHeight);
    setDuracion(v.duration || 0);
    v.currentTime = plano.inicio;
  };
  const alTiempo = (e) => {
    const v = e.currentTarget;
    if (!libre.current && v.currentTime >= plano.fin) v.currentTime = plano.inicio;
  };
  const alFinal = (e) => {
    const v = e.currentTarget;
    v.currentTime = plano.inicio;
    v.play().catch(() => {});
  };
  const caja = cuarto ? { width: `${100 / ratio}%`, height: `${100 * ratio}%` } : {};
  return (
    <div className="lightbox" onClick={(e) => e.target === e.currentTarget && cerrar()}>
      <button className="flecha izq" aria-label={h.anterior} title={`${h.anterior} (←)`} onClick={() => mover(-1)}>‹</button>
      <div className="reproductor" role="dialog" aria-modal="true" aria-label={plano.archivo} data-clave={plano.clave}>
        <div className="cuadro-video" style={{ aspectRatio: String(ratio) }}>
          {!fallo && url ? (
            <video ref={setVideo} src={url} autoPlay playsInline muted preload="auto" onLoadedMetadata={alDatos} onTimeUpdate={alTiempo} onEnded={alFinal}
              onError={() => setFallo(true)} style={{ transform: `rotate(${plano.giro || 0}deg)`, ...caja }} />
          ) : fallo && plano.miniatura ? <img src={motor.media_url(plano.miniatura)} alt="" /> : null}
          <canvas ref={setLienzo} className="previa" style={{ visibility: "hidden" }} />
        </div>
        {!fallo && video && lienzo && duracion > 0 ? (
          <ShotTimeline video={video} lienzo={lienzo} plano={plano} duracion={duracion} hermanos={hermanos} t={t} cache={cache}
            descripcionDe={descripcionDe} abrirClave={abrirClave} setLibre={(v) => (libre.current = v)} />
        ) : null}
        <footer className="pie-reproductor">
          <span className="orden">{plano.elegido ? plano.orden : "×"}</span>
          <span>{plano.archivo} · {plano.camara}</span>
          <span>{minsec(plano.inicio)} – {minsec(plano.fin)} · {descripcion}</span>
          <span data-posicion="">{h.posicion(posicion + 1, total)}</span>
          <button className="boton gris chico" onClick={cerrar}>{h.cerrar} <kbd>esc</kbd></button>
        </footer>
      </div>
      <button className="flecha der" aria-label={h.siguiente} title={`${h.siguiente} (→)`} onClick={() => mover(1)}>›</button>
    </div>
  );
}
