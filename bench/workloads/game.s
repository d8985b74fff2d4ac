; A game-like frame for the benchmarks. The picture has the background and
; 64 moving sprites on, scrolls sideways across two nametables and copies
; the sprites with OAM DMA in every vertical blank; all five sound channels
; play (the DMC loops its sample, stealing cycles like a game's drums) and
; the pad is read once a frame.
;
; Assembled with -D MMC3 it becomes a mapper 4 image whose scanline IRQ splits
; the screen: below line SPLIT_LINE the background scrolls the other way and
; shows another CHR bank. With -D MMC3 -D MMC3_CLONE it is the same game on
; an MMC3 clone, mapper 52, whose outer register at $6000 the game never
; writes: left at 0, it leaves every bank as the MMC3 places it.
;
; Assembled with -D KAISER it becomes a mapper 142 image (a Kaiser KS-7032
; board) whose CPU-cycle IRQ counter makes the same split: the NMI handler
; starts it from a reload value that runs out around SPLIT_LINE, and the
; IRQ handler stops it again.
;
; Assembled with -D FDS it becomes the 8 KiB BIOS image of a Disk System
; (linked with fds.cfg): the same game runs from $E000 with its tiles
; copied into CHR-RAM, and the Disk System's wave channel plays as well.
;
; Assembled with -D VRC6, -D N163 or -D VRC7 it becomes an image of a board
; with its own sound (mapper 24, 19 or 85), every channel of the board's
; sound playing beside the console's five: the VRC6's two pulses and
; sawtooth, all eight wavetable channels of the Namco 163, the six FM
; channels of the VRC7. Pitches change every frame as for the console's
; channels.
;
; Assembled with -D PAL it is the plain image with an NES 2.0 header naming
; the PAL console (timing byte 12 = 1): the same game on the PAL picture
; processor, 312 lines a frame and the OAM refresh of vertical blank.

.if .defined(MMC3_CLONE)
MAPPER = 52
.elseif .defined(MMC3)
MAPPER = 4
.elseif .defined(KAISER)
MAPPER = 142
.elseif .defined(VRC6)
MAPPER = 24
.elseif .defined(N163)
MAPPER = 19
.elseif .defined(VRC7)
MAPPER = 85
.else
MAPPER = 0
.endif
SPLIT_LINE = 119
; The KS-7032 counts CPU cycles up from its reload value and raises the IRQ
; on passing $FFFF: about 140 lines of 113.67 cycles from the NMI to the
; split, less the handler's time before it starts the counter.
KAISER_RELOAD = $10000 - 15300

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
PPUSCROLL = $2005
PPUADDR   = $2006
PPUDATA   = $2007
OAMDMA    = $4014
SNDCHN    = $4015
JOY1      = $4016
FRAMECNT  = $4017
OAM       = $0200

.if .defined(PAL)
.segment "HEADER"
  .byte "NES", $1A, 2, 1, ((MAPPER & $0F) << 4) | 1, (MAPPER & $F0) | $08
  .byte 0, 0, 0, 0, 1, 0, 0, 0
.elseif .not .defined(FDS)
.segment "HEADER"
  .byte "NES", $1A, 2, 1, ((MAPPER & $0F) << 4) | 1, MAPPER & $F0
  .res 8, 0
.endif

.segment "ZEROPAGE"
frame_ready: .res 1
frame:       .res 1
scroll_x:    .res 1
ctrl:        .res 1
buttons:     .res 1
tmp:         .res 1

.segment "CODE"
reset:
  sei
  cld
  ldx #$40
  stx FRAMECNT          ; no frame interrupt
  ldx #$FF
  txs
  inx
  stx PPUCTRL
  stx PPUMASK
  stx $4010
  bit PPUSTATUS
@vblank1:
  bit PPUSTATUS
  bpl @vblank1
  txa
@clear:
  sta $00,x
  sta $0300,x
  sta $0400,x
  sta $0500,x
  sta $0600,x
  sta $0700,x
  inx
  bne @clear
@vblank2:
  bit PPUSTATUS
  bpl @vblank2

  ; 64 sprites spread over the screen: Y = 8 + 3i, tile i, palette i & 3, X = 4i.
  ldx #0
  lda #8
  sta tmp
@sprites:
  lda tmp
  sta OAM,x
  clc
  adc #3
  sta tmp
  txa
  lsr a
  lsr a
  sta OAM+1,x
  and #3
  sta OAM+2,x
  txa
  sta OAM+3,x
  inx
  inx
  inx
  inx
  bne @sprites

  ; Palette, then both nametables (tiles and attributes) with a pattern.
  lda #$3F
  sta PPUADDR
  lda #$00
  sta PPUADDR
  ldx #0
@palette:
  lda palette,x
  sta PPUDATA
  inx
  cpx #32
  bne @palette
  lda #$20
  sta PPUADDR
  lda #$00
  sta PPUADDR
  ldy #8
@page:
  ldx #0
@tile:
  txa
  eor tmp
  sta PPUDATA
  inx
  bne @tile
  inc tmp
  dey
  bne @page

.ifdef MMC3
  ; CHR: two 2 KiB banks for the background, four 1 KiB banks for the
  ; sprites at $1000; PRG banks 0 and 1 at $8000 and $A000.
  ldx #0
@banks:
  stx $8000
  lda mmc3_banks,x
  sta $8001
  inx
  cpx #8
  bne @banks
  lda #0
  sta $A000             ; vertical mirroring
  lda #$80
  sta $A001             ; PRG RAM on
.endif

.ifdef KAISER
  ; The reload value, a nibble per register from $8000 to $B000.
  .repeat 4, I
  lda #(KAISER_RELOAD >> (I * 4)) & $0F
  sta $8000 + I * $1000
  .endrepeat
.endif

.ifdef FDS
  ; Disk and sound registers on, no timer IRQ, vertical mirroring, motor off.
  lda #$83
  sta $4023
  lda #0
  sta $4022
  lda #$26
  sta $4025
  ; Tiles into CHR-RAM: the same pattern a cartridge keeps in CHR ROM.
  lda #0
  sta PPUADDR
  sta PPUADDR
  ldy #0
  sty tmp
@chr_page:
  ldx #0
@chr_byte:
  txa
  asl a
  asl a
  asl a
  eor tmp
  sta PPUDATA
  inx
  bne @chr_byte
  inc tmp
  lda tmp
  cmp #$20
  bne @chr_page
  ; The wave channel: one cycle of a ramp, envelopes off, full volume.
  lda #$80
  sta $4089
  ldx #0
@wave:
  txa
  sta $4040,x
  inx
  cpx #64
  bne @wave
  lda #$00
  sta $4089
  lda #$A0
  sta $4080
  lda #$80
  sta $4084
  sta $4087
  lda #$00
  sta $4082
  lda #$02
  sta $4083
.endif

.ifdef VRC6
  ; CHR: the eight 1 KiB banks in order; vertical mirroring, PRG-RAM off.
  lda #0
  sta $B003
  ldx #0
@chr_banks:
  txa
  sta $D000,x
  ora #4
  sta $E000,x
  inx
  cpx #4
  bne @chr_banks
  ; Sound: no halt, no frequency shift; two pulses of different duties and
  ; the sawtooth at a rate that stays below the accumulator's overflow.
  lda #0
  sta $9003
  lda #$3F
  sta $9000
  lda #$00
  sta $9001
  lda #$81
  sta $9002
  lda #$5F
  sta $A000
  lda #$80
  sta $A001
  lda #$81
  sta $A002
  lda #$2A
  sta $B000
  lda #$00
  sta $B001
  lda #$82
  sta $B002
.endif

.ifdef N163
  ; CHR: the eight 1 KiB banks in order; the nametables from CIRAM, arranged
  ; for vertical mirroring; PRG banks 0-2 with the sound on.
  .repeat 8, I
  lda #I
  sta $8000 + I * $800
  .endrepeat
  lda #$E0
  sta $C000
  sta $D000
  lda #$E1
  sta $C800
  sta $D800
  lda #0
  sta $E000
  lda #1
  sta $E800
  lda #2
  sta $F000
  ; Chip RAM from address 0, stepping: 128 four-bit samples (a 16-step ramp
  ; per channel), then the eight channel records.
  lda #$80
  sta $F800
  ldx #0
@wave:
  txa
  and #7
  tay
  lda n163_wave,y
  sta $4800
  inx
  cpx #$40
  bne @wave
  ldx #0
@channels:
  lda n163_channels,x
  sta $4800
  inx
  cpx #$40
  bne @channels
.endif

.ifdef VRC7
  ; CHR: the eight 1 KiB banks in order; vertical mirroring, sound on.
  .repeat 4, I
  lda #I * 2
  sta $A000 + I * $1000
  lda #I * 2 + 1
  sta $A010 + I * $1000
  .endrepeat
  lda #0
  sta $E000
  ; FM: each channel a built-in instrument at full volume, keyed on. The
  ; chip needs time to take each write over, so every write waits.
  ldx #0
@fm:
  lda vrc7_init,x
  sta $9010
  jsr vrc7_wait
  lda vrc7_init+1,x
  sta $9030
  jsr vrc7_wait
  inx
  inx
  cpx #vrc7_init_end - vrc7_init
  bne @fm
.endif

  ; Sound: both pulses, the triangle and the noise held at full length,
  ; the DMC looping its sample at the fastest rate.
  ldx #0
@sound:
  lda sound_init,x
  sta $4000,x
  inx
  cpx #$14
  bne @sound
  lda #$1F
  sta SNDCHN

  lda #%10001000        ; NMI on, sprites from $1000
  sta ctrl
  sta PPUCTRL
  lda #%00011110        ; background and sprites, left columns too
  sta PPUMASK
.if .defined(MMC3) .or .defined(KAISER)
  cli
.endif

main:
  lda frame_ready
  beq main
  lda #0
  sta frame_ready
  jsr read_pad
  jsr move_sprites
  jsr play_sound
  jmp main

read_pad:
  lda #1
  sta JOY1
  lda #0
  sta JOY1
  ldx #8
@bit:
  lda JOY1
  lsr a
  rol buttons
  dex
  bne @bit
  rts

; Each sprite moves right by 1-4 and down by 1 (2 while A is held) a frame.
move_sprites:
  ldx #0
@next:
  txa
  and #$0C
  lsr a
  lsr a
  sec
  adc OAM+3,x
  sta OAM+3,x
  lda buttons
  asl a                 ; A into carry
  lda OAM,x
  adc #1
  cmp #224
  bcc @keep
  lda #8
@keep:
  sta OAM,x
  inx
  inx
  inx
  inx
  bne @next
  ; The scroll crosses into the other nametable every 256 pixels.
  inc scroll_x
  bne @done
  lda ctrl
  eor #1
  sta ctrl
@done:
  rts

; New pitches every frame, new notes every 16 frames.
play_sound:
  lda frame
  sta $4002
  eor #$FF
  sta $4006
  sta $400A
  lda frame
  lsr a
  lsr a
  lsr a
  and #$0F
  sta $400E
.ifdef FDS
  lda frame
  sta $4082
.endif
.ifdef VRC6
  lda frame
  sta $9001
  eor #$FF
  sta $A001
  sta $B001
.endif
.ifdef N163
  ; Channel 0's frequency, middle byte (address $42, no stepping).
  lda #$42
  sta $F800
  lda frame
  and #$3F
  ora #$40
  sta $4800
.endif
.ifdef VRC7
  ; Channel 0's frequency, low byte.
  lda #$10
  sta $9010
  jsr vrc7_wait
  lda frame
  sta $9030
  jsr vrc7_wait
.endif
  lda frame
  and #$0F
  bne @same
.ifdef VRC7
  ; A new note on every FM channel: key off, then on again.
  ldx #0
@rekey:
  txa
  ora #$20
  sta $9010
  jsr vrc7_wait
  lda #$09
  sta $9030
  jsr vrc7_wait
  lda #$19
  sta $9030
  jsr vrc7_wait
  inx
  cpx #6
  bne @rekey
.endif
  lda #$08
  sta $4003
  sta $4007
  sta $400B
  sta $400F
@same:
  rts

nmi:
  pha
  txa
  pha
  lda #>OAM
  sta OAMDMA
  lda ctrl
  sta PPUCTRL
  lda scroll_x
  sta PPUSCROLL
  lda #0
  sta PPUSCROLL
.ifdef MMC3
  lda #SPLIT_LINE
  sta $C000
  sta $C001
  sta $E000
  sta $E001
  lda #0                ; top half: background from CHR bank 0
  sta $8000
  sta $8001
.endif
.ifdef KAISER
  lda #$02              ; count from the reload value
  sta $C000
.endif
  inc frame
  lda #1
  sta frame_ready
  pla
  tax
  pla
  rti

.ifdef VRC7
; About 50 cycles: longer than the synthesizer takes to latch a write.
vrc7_wait:
  ldy #8
@loop:
  dey
  bne @loop
  rts
.endif

irq:
.ifdef MMC3
  ; Bottom half: another background bank, scrolled the other way.
  pha
  sta $E000
  lda #0
  sta $8000
  lda #2
  sta $8001
  lda scroll_x
  eor #$FF
  sta PPUSCROLL
  sta PPUSCROLL
  pla
.endif
.ifdef KAISER
  ; Bottom half: the counter stopped (which also drops the line), the
  ; background scrolled the other way.
  pha
  lda #0
  sta $C000
  lda scroll_x
  eor #$FF
  sta PPUSCROLL
  sta PPUSCROLL
  pla
.endif
  rti

palette:
  .byte $0F, $01, $11, $21, $0F, $06, $16, $26, $0F, $09, $19, $29, $0F, $04, $14, $24
  .byte $0F, $02, $12, $22, $0F, $07, $17, $27, $0F, $0A, $1A, $2A, $0F, $05, $15, $25
sound_init:
  .byte $BF, $00, $00, $08      ; pulse 1: duty 2, halted, volume 15
  .byte $7F, $00, $80, $08      ; pulse 2: duty 1
  .byte $FF, $00, $40, $08      ; triangle: linear counter held
  .byte $3F, $00, $05, $08      ; noise: volume 15
  .byte $4F, $40, <((dmc_sample - $C000) / 64), $10   ; DMC: loop, rate 15, 257 bytes
.ifdef MMC3
mmc3_banks:
  .byte 0, 2, 4, 5, 6, 7, 0, 1
.endif
.ifdef N163
; Two four-bit samples a byte, the lower first: 0, 1, 2, ... 15.
n163_wave:
  .byte $10, $32, $54, $76, $98, $BA, $DC, $FE
; Per channel: frequency low, phase low, frequency middle, phase middle,
; length 16 and frequency high, phase high, wave address, volume; the last
; record's volume byte also holds the channel count (eight).
n163_channels:
  .repeat 8, C
  .byte $00, $00, $40 + C * 8, $00, $F0, $00, C * 16
  .if C = 7
  .byte $7F
  .else
  .byte $0F
  .endif
  .endrepeat
.endif
.ifdef VRC7
; Address and value pairs: instrument c + 1 at volume 0 (the loudest), the
; frequency's low byte, then block 4 with key on.
vrc7_init:
  .repeat 6, C
  .byte $30 + C, (C + 1) << 4
  .byte $10 + C, $58 + C * $20
  .byte $20 + C, $19
  .endrepeat
vrc7_init_end:
.endif

.segment "DMC"
dmc_sample:
  .repeat 257, I
  .byte <((I * 97) .bitxor (I >> 2))
  .endrepeat

.segment "VECTORS"
  .addr nmi, reset, irq

.ifndef FDS
.segment "CHR"
  .repeat $2000, I
  .byte <((I * 37) .bitxor (I >> 3))
  .endrepeat
.endif
