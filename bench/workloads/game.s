; A game-like frame for the benchmarks. The picture has the background and
; 64 moving sprites on, scrolls sideways across two nametables and copies
; the sprites with OAM DMA in every vertical blank; all five sound channels
; play (the DMC loops its sample, stealing cycles like a game's drums) and
; the pad is read once a frame.
;
; Assembled with -D MMC3 it becomes a mapper 4 image whose scanline IRQ splits
; the screen: below line SPLIT_LINE the background scrolls the other way and
; shows another CHR bank.
;
; Assembled with -D FDS it becomes the 8 KiB BIOS image of a Disk System
; (linked with fds.cfg): the same game runs from $E000 with its tiles
; copied into CHR-RAM, and the Disk System's wave channel plays as well.

.ifdef MMC3
MAPPER = 4
.else
MAPPER = 0
.endif
SPLIT_LINE = 119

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

.ifndef FDS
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
.ifdef MMC3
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
  lda frame
  and #$0F
  bne @same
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
  inc frame
  lda #1
  sta frame_ready
  pla
  tax
  pla
  rti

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
